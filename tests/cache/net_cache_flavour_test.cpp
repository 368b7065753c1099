// The cache as the worksheet functions use it (AcquireNet, UnloadNet, the thread's evaluation),
// built twice: against VORBIX32's library (one slot, nothing held beyond a call, no file checks)
// and against the threaded one of VORBIX64 (sixteen slots, reference counts, rewritten files
// loaded again). Where the two differ, the test states both expectations.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "addin/cache/net_cache.h"
#include "addin/cache/net_lease.h"
#include "addin/cache/trace_flag.h"
#include "addin/functions/entry_points.h"
#include "excel/counted_string.h"
#include "import/load_net.h"
#include "import/token_stream.h"
#include "model/evaluate.h"
#include "model/memory.h"
#include "model/neural.h"
#include "tests/support/bits.h"
#include "tests/support/enn_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/net_builder.h"
#include "tests/support/temp_files.h"
#include "trace/paths.h"

namespace {

std::atomic<uint32_t> fakeNow{5000};
uint32_t FakeClock() {
    return fakeNow.load();
}

std::vector<unsigned char> Name(const std::string& text) {
    return PStrFromString(text);
}

// One evaluation of a row as Vorbix makes it, on the calling thread.
double EvaluateLeased(const NetLease& lease, const std::vector<double>& row) {
    PutInputs(BeginThreadInputs(lease), row.data(), static_cast<int>(row.size()));
    return ComputeThreadOutput(lease);
}

// What the file gives when loaded and evaluated alone, through the network's own vectors.
double Expected(const std::string& path, const std::vector<double>& row) {
    CNeural* net = LoadNet(path.c_str());
    double result = NAN;
    if (net != nullptr)
        EvaluateNumbers(net, row.data(), static_cast<int>(row.size()), &result);
    delete net;
    return result;
}

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// While it lives, no file can be opened in the process (EMFILE), though files can still be
// looked at: natively, what a file held open by an exporter on Windows is to the add-in.
class NoFileCanBeOpened {
  public:
    NoFileCanBeOpened() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = dup(0);
        close(lowestFree);
        rlimit limited = saved_;
        limited.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &limited);
    }
    ~NoFileCanBeOpened() { setrlimit(RLIMIT_NOFILE, &saved_); }

  private:
    rlimit saved_;
};

// The read hook of the tests below: runs `action` once, at the first chunk read after it is set.
std::mutex hookLock;
std::function<void()> hookAction;
void RunHookOnce() {
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        action.swap(hookAction);
    }
    if (action)
        action();
}

class CacheFlavour : public ::testing::Test {
  protected:
    void SetUp() override {
        LibraryAttach();
        SetModelDirectory(dir.c_str());
        SetCacheClock(FakeClock);
    }
    void TearDown() override {
        for (int i = 0; i < kNetSlotCount; ++i)
            UnloadNet(i);
        ReleaseThreadState();
        SetCacheClock(nullptr);
        SetTokenReadHook(nullptr);
        SetModelDirectory("./");
        iTrace = 0;
    }
    std::string Write(const std::string& model, const std::vector<std::string>& lines) {
        return WriteEnn(dir, model + ".enn", lines);
    }
    // Writes a file of the same size with a later write time: only the time tells the change.
    void Rewrite(const std::string& path, const std::vector<std::string>& lines) {
        const auto before = std::filesystem::last_write_time(path);
        WriteFile(path, RenderEnn(lines));
        std::filesystem::last_write_time(path, before + std::chrono::seconds(3));
    }
    const std::string dir = MakeTempDir("cache");
    LogCapture log;
    const std::vector<double> row = {0.5, -1.25, 2.0};
};

TEST_F(CacheFlavour, SlotsFillInOrderThenRoundRobinWithTheSameLines) {
    EXPECT_EQ(kNetSlotCount, kThreadedCache ? 16 : 1);
    const int models = kNetSlotCount + 2;
    for (int m = 0; m < models; ++m)
        Write("m" + std::to_string(m), SeededModel(3, 2, 1, static_cast<uint64_t>(m)));
    iTrace = 1;
    for (int m = 0; m < models; ++m) {
        log.Take();
        const std::vector<unsigned char> name = Name("m" + std::to_string(m));
        NetLease lease = AcquireNet(name.data());
        ASSERT_TRUE(lease) << m;
        const std::string lines = log.Read();
        EXPECT_EQ(Count(lines, "Loading neural\n"), 1) << m;
        EXPECT_EQ(Count(lines, "Net Loaded\n"), 1) << m;
        if (m < kNetSlotCount) {
            EXPECT_EQ(lease.slot(), m);
            EXPECT_EQ(lines.find("Replacing"), std::string::npos) << lines;
        } else {
            const int replaced = (m - kNetSlotCount) % kNetSlotCount;
            EXPECT_EQ(lease.slot(), replaced);
            EXPECT_NE(lines.find("Replacing next=" + std::to_string(replaced) + "\n"),
                      std::string::npos)
                << lines;
            EXPECT_EQ(iNext, (replaced + 1) % kNetSlotCount);
        }
        EXPECT_EQ(std::string(NetCache[lease.slot()].name, NetCache[lease.slot()].namelen),
                  "m" + std::to_string(m));
    }
    // The last model loaded is found without a file read, with the one trace line of a hit.
    log.Take();
    const std::vector<unsigned char> last = Name("m" + std::to_string(models - 1));
    {
        NetLease lease = AcquireNet(last.data());
        ASSERT_TRUE(lease);
    }
    EXPECT_EQ(log.Read(), "Net already loaded\n");
}

TEST_F(CacheFlavour, UnloadedLeaseComputesAndItsNetworkGoesWhenTheLeaseEnds) {
    const std::string path = Write("alpha", SeededModel(3, 4, 1, 21));
    const std::vector<unsigned char> alpha = Name("alpha");
    {
        NetLease lease = AcquireNet(alpha.data());
        ASSERT_TRUE(lease);
        log.Take();
        UnloadNet(lease);
        EXPECT_EQ(NetCache[lease.slot()].namelen, 0);
        if constexpr (kThreadedCache) {
            // Still in use by this call: the cache's reference alone went.
            EXPECT_EQ(log.Read(), "");
            EXPECT_TRUE(SameBits(EvaluateLeased(lease, row), Expected(path, row)));
            log.Take();
        } else {
            EXPECT_EQ(Count(log.Read(), "CNeural destructor\n"), 1);
        }
    }
    if constexpr (kThreadedCache) {
        EXPECT_EQ(Count(log.Read(), "CNeural destructor\n"), 1) << "destroyed by its last user";
    }
    // The next call reads the file again.
    log.Take();
    NetLease again = AcquireNet(alpha.data());
    ASSERT_TRUE(again);
    EXPECT_EQ(Count(log.Read(), "Loading neural\n"), 1);
}

TEST_F(CacheFlavour, ReplacedNetworkLivesWhileAThreadHoldsIt) {
    if constexpr (!kThreadedCache)
        GTEST_SKIP() << "one thread: a replaced network is destroyed at once";
    const std::vector<unsigned char> first = Name("m0");
    for (int i = 0; i < kNetSlotCount; ++i) {
        const std::vector<unsigned char> name = Name("m" + std::to_string(i));
        ASSERT_EQ(PutNet(name.data(), MakeNet(3, 1, 1)), i);
    }
    CNeural* held = nullptr;
    {
        NetLease lease = AcquireNet(first.data());
        ASSERT_TRUE(lease);
        held = lease.net();
        const std::vector<unsigned char> other = Name("other");
        CNeural* replacement = MakeNet(2, 1, 1);
        iTrace = 1;
        log.Take();
        ASSERT_EQ(ReplaceNet(other.data(), replacement), 0);
        EXPECT_EQ(log.Take(), "Replacing next=0\n") << "the lease still uses it";
        EXPECT_EQ(lease.net()->nin, 3);
        EXPECT_TRUE(std::isfinite(EvaluateLeased(lease, row)));
    }
    EXPECT_EQ(log.Take(), "") << "the thread's own reference keeps it for its next call";
    // The thread's next look-up finds its reference stale and lets go: the last user destroys.
    const std::vector<unsigned char> second = Name("m1");
    NetLease lease = AcquireNet(second.data());
    ASSERT_TRUE(lease);
    EXPECT_NE(lease.net(), held);
    EXPECT_EQ(Count(log.Read(), "CNeural destructor\n"), 1);
}

TEST_F(CacheFlavour, RewrittenFileIsLoadedAgainAfterASecond) {
    const std::string path = Write("rw", SeededModel(3, 4, 1, 31));
    const double before = Expected(path, row);
    const std::vector<unsigned char> rw = Name("rw");
    auto call = [&] {
        NetLease lease = AcquireNet(rw.data());
        return lease ? EvaluateLeased(lease, row) : NAN;
    };
    ASSERT_TRUE(SameBits(call(), before));
    Rewrite(path, SeededModel(3, 4, 1, 32));
    const double after = Expected(path, row);
    ASSERT_FALSE(SameBits(before, after));

    log.Take();
    fakeNow += kFileCheckMs - 1;
    EXPECT_TRUE(SameBits(call(), before)) << "not looked at within the second";
    EXPECT_EQ(log.Read(), "");
    fakeNow += 1;
    EXPECT_TRUE(SameBits(call(), before)) << "the change is seen, then waited on for a second";
    EXPECT_EQ(log.Read(), "");
    fakeNow += kFileCheckMs;
    const double seen = call();
    const std::string lines = log.Take();
    if constexpr (kThreadedCache) {
        EXPECT_TRUE(SameBits(seen, after));
        EXPECT_EQ(Count(lines, "Loading neural\n"), 1) << lines;
        EXPECT_EQ(Count(lines, "CNeural destructor\n"), 1) << "the old network, last user gone";
    } else {
        EXPECT_TRUE(SameBits(seen, before)) << "VORBIX32 keeps its network until it is replaced";
        EXPECT_EQ(lines, "");
    }
    // Unchanged since: the next looks read nothing.
    fakeNow += 5 * kFileCheckMs;
    call();
    EXPECT_EQ(log.Read(), "");
}

TEST_F(CacheFlavour, VanishedOrBrokenFileKeepsTheCachedNetwork) {
    const std::string path = Write("keep", SeededModel(3, 2, 1, 41));
    const double loaded = Expected(path, row);
    const std::vector<unsigned char> keep = Name("keep");
    auto call = [&] {
        NetLease lease = AcquireNet(keep.data());
        return lease ? EvaluateLeased(lease, row) : NAN;
    };
    ASSERT_TRUE(SameBits(call(), loaded));

    // Gone from the disk: no change, nothing logged.
    std::remove(path.c_str());
    log.Take();
    fakeNow += kFileCheckMs;
    EXPECT_TRUE(SameBits(call(), loaded));
    EXPECT_EQ(log.Take(), "");

    // Back, but broken: one failed load, logged as any, and the old network goes on.
    WriteFile(path, "P00 4\nnot a model\n");
    fakeNow += kFileCheckMs;
    EXPECT_TRUE(SameBits(call(), loaded));
    EXPECT_EQ(log.Take(), "") << "a changed file is read once it has held still for a second";
    fakeNow += kFileCheckMs;
    EXPECT_TRUE(SameBits(call(), loaded));
    const std::string failed = log.Take();
    if constexpr (kThreadedCache)
        EXPECT_NE(failed.find("net " + path + " not loaded\n"), std::string::npos) << failed;
    else
        EXPECT_EQ(failed, "");
    // The same broken file is not read again.
    fakeNow += kFileCheckMs;
    EXPECT_TRUE(SameBits(call(), loaded));
    EXPECT_EQ(log.Take(), "");

    // Mended: loaded again.
    Rewrite(path, SeededModel(3, 2, 1, 42));
    const double mended = Expected(path, row);
    log.Take();
    fakeNow += kFileCheckMs;
    EXPECT_TRUE(SameBits(call(), loaded));
    fakeNow += kFileCheckMs;
    EXPECT_TRUE(SameBits(call(), kThreadedCache ? mended : loaded));
}

// An exporter that still holds the file it wrote keeps it from being opened: the look finds
// the new stamp, cannot read it, and looks again a second later, until the file opens.
TEST_F(CacheFlavour, AFileThatCannotBeOpenedIsTriedAgainAtTheNextLook) {
    const std::string path = Write("held", SeededModel(3, 4, 1, 61));
    const double before = Expected(path, row);
    const std::vector<unsigned char> held = Name("held");
    auto call = [&] {
        NetLease lease = AcquireNet(held.data());
        return lease ? EvaluateLeased(lease, row) : NAN;
    };
    ASSERT_TRUE(SameBits(call(), before));
    Rewrite(path, SeededModel(3, 4, 1, 62));
    const double after = Expected(path, row);
    ASSERT_FALSE(SameBits(before, after));
    {
        NoFileCanBeOpened exporterHoldsIt;
        for (int look = 0; look < 3; ++look) {
            fakeNow += kFileCheckMs;
            EXPECT_TRUE(SameBits(call(), before)) << "look " << look;
        }
    }
    fakeNow += kFileCheckMs;
    EXPECT_TRUE(SameBits(call(), kThreadedCache ? after : before))
        << "a file that could not be opened was taken as seen";
}

// A file rewritten while the look reads it: the old network answers meanwhile, and the new
// version is read whole once it has held still.
TEST_F(CacheFlavour, AFileRewrittenWhileTheLookReadsItIsReadAgainLater) {
    const std::string path = Write("burst", SeededModel(28, 300, 1, 71));
    const std::vector<double> wide(28, 0.25);
    const double first = Expected(path, wide);
    const std::vector<unsigned char> burst = Name("burst");
    auto call = [&] {
        NetLease lease = AcquireNet(burst.data());
        return lease ? EvaluateLeased(lease, wide) : NAN;
    };
    ASSERT_TRUE(SameBits(call(), first));
    Rewrite(path, SeededModel(28, 300, 1, 72));
    const std::string third = RenderEnn(SeededModel(28, 300, 1, 73));
    fakeNow += kFileCheckMs;
    EXPECT_TRUE(SameBits(call(), first));
    {
        std::lock_guard<std::mutex> guard(hookLock);
        hookAction = [&] {
            const auto before = std::filesystem::last_write_time(path);
            WriteFile(path, third);
            std::filesystem::last_write_time(path, before + std::chrono::seconds(5));
        };
    }
    SetTokenReadHook(RunHookOnce);
    fakeNow += kFileCheckMs;
    EXPECT_TRUE(SameBits(call(), first)) << "a splice or the half-read version answered";
    SetTokenReadHook(nullptr);
    const double last = Expected(path, wide);
    fakeNow += kFileCheckMs;
    call();
    fakeNow += kFileCheckMs;
    EXPECT_TRUE(SameBits(call(), kThreadedCache ? last : first));
}

// A model file that was read and does not load is not read again until it changes: VORBIX64
// answers at once, without its lines; VORBIX32 reads it at every call, as it always did.
TEST_F(CacheFlavour, AFileThatDoesNotLoadIsNotReadAgainUntilItChanges) {
    const std::string path = Write("bad", {"P00 4", "not a model"});
    const std::vector<unsigned char> bad = Name("bad");
    EXPECT_FALSE(AcquireNet(bad.data()));
    const std::string first = log.Take();
    EXPECT_NE(first.find("net " + path + " not loaded\n"), std::string::npos) << first;
    EXPECT_FALSE(AcquireNet(bad.data()));
    EXPECT_EQ(log.Take(), kThreadedCache ? "" : first);
    // Written again: read again, and a good file loads.
    Rewrite(path, SeededModel(3, 2, 1, 81));
    const double good = Expected(path, row);
    log.Take();
    NetLease lease = AcquireNet(bad.data());
    ASSERT_TRUE(lease);
    EXPECT_TRUE(SameBits(EvaluateLeased(lease, row), good));
}

// A load that fails for want of memory says nothing against the file: the next call reads it
// again, whichever allocation of the load failed.
TEST_F(CacheFlavour, ALoadShortOfMemoryIsTriedAgainAtTheNextCall) {
    const std::string path = Write("short", SeededModel(3, 4, 1, 111));
    const double loaded = Expected(path, row);
    const std::vector<unsigned char> name = Name("short");
    for (long countdown = 1; countdown <= 12; ++countdown) {
        SetAllocFailureCountdown(countdown);
        NetLease failed = AcquireNet(name.data());
        SetAllocFailureCountdown(0);
        if (failed)
            break; // the load needs fewer allocations than that
        NetLease lease = AcquireNet(name.data());
        ASSERT_TRUE(lease) << "allocation " << countdown << " failed: the file is taken for bad";
        EXPECT_TRUE(SameBits(EvaluateLeased(lease, row), loaded));
        UnloadNet(lease);
    }
}

// One slow file holds up the calls that name it, not the loads of other models.
TEST_F(CacheFlavour, ASlowLoadHoldsUpOnlyTheCallsNamingItsModel) {
    if constexpr (!kThreadedCache)
        GTEST_SKIP() << "VORBIX32 is called on one thread at a time";
    Write("slow", SeededModel(3, 4, 1, 91));
    const std::string fastPath = Write("fast", SeededModel(3, 4, 1, 92));
    std::mutex lock;
    std::condition_variable changed;
    bool slowInside = false;
    bool release = false;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        hookAction = [&] {
            std::unique_lock<std::mutex> wait(lock);
            slowInside = true;
            changed.notify_all();
            changed.wait(wait, [&] { return release; });
        };
    }
    SetTokenReadHook(RunHookOnce);
    std::thread slow([&] {
        const std::vector<unsigned char> name = Name("slow");
        NetLease lease = AcquireNet(name.data());
        EXPECT_TRUE(lease);
        ReleaseThreadState();
    });
    {
        std::unique_lock<std::mutex> wait(lock);
        changed.wait(wait, [&] { return slowInside; });
    }
    std::atomic<bool> fastDone{false};
    std::thread fast([&] {
        const std::vector<unsigned char> name = Name("fast");
        NetLease lease = AcquireNet(name.data());
        EXPECT_TRUE(lease);
        if (lease) {
            EXPECT_TRUE(SameBits(EvaluateLeased(lease, row), Expected(fastPath, row)));
        }
        fastDone = true;
        ReleaseThreadState();
    });
    // Not a measure of speed: the other load must end while the slow one is still held.
    for (int k = 0; k < 2000 && !fastDone; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fastDone.load()) << "the load of another model waited for the slow one";
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    slow.join();
    fast.join();
    SetTokenReadHook(nullptr);
}

// A thread keeps a reference on each network it used; once the cache has dropped one, the
// thread lets go of it at its next call, whatever model that call names.
TEST_F(CacheFlavour, AThreadLetsGoOfADroppedNetworkAtItsNextCall) {
    Write("kept", SeededModel(3, 4, 1, 101));
    Write("gone", SeededModel(3, 4, 1, 102));
    const std::vector<unsigned char> kept = Name("kept");
    const std::vector<unsigned char> gone = Name("gone");
    std::mutex lock;
    std::condition_variable changed;
    int step = 0; // 1: the worker used both models; 2: the main thread dropped one
    std::thread worker([&] {
        for (const auto* name : {&gone, &kept}) {
            NetLease lease = AcquireNet(name->data());
            if (lease)
                EvaluateLeased(lease, row);
        }
        std::unique_lock<std::mutex> wait(lock);
        step = 1;
        changed.notify_all();
        changed.wait(wait, [&] { return step == 2; });
        wait.unlock();
        NetLease lease = AcquireNet(kept.data());
        EXPECT_TRUE(lease);
        ReleaseThreadState();
    });
    {
        std::unique_lock<std::mutex> wait(lock);
        changed.wait(wait, [&] { return step == 1; });
    }
    log.Take();
    if constexpr (kThreadedCache) {
        NetLease lease = AcquireNet(gone.data());
        ASSERT_TRUE(lease);
        UnloadNet(lease); // the cache drops it; the worker still holds it
    }
    const std::string unloaded = log.Take();
    {
        std::lock_guard<std::mutex> guard(lock);
        step = 2;
    }
    changed.notify_all();
    worker.join();
    const std::string lines = unloaded + log.Take();
    if constexpr (kThreadedCache) {
        EXPECT_EQ(Count(unloaded, "CNeural destructor\n"), 0) << "the worker still holds it";
    }
    EXPECT_EQ(Count(lines, "CNeural destructor\n"), kThreadedCache ? 1 : 0) << lines;
}

TEST_F(CacheFlavour, WhatAThreadHeldIsReleasedWhenItEnds) {
    Write("t1", SeededModel(3, 4, 1, 51));
    Write("t2", SeededModel(3, 20, 2, 52));
    ReleaseThreadState();
    const long blocksBefore = LiveAllocationCount();
    std::thread worker([this] {
        for (const char* model : {"t1", "t2", "t1"}) {
            const std::vector<unsigned char> name = Name(model);
            NetLease lease = AcquireNet(name.data());
            if (lease)
                EvaluateLeased(lease, row);
        }
        // What the thread-detach notification does in the DLL.
        ReleaseThreadState();
    });
    worker.join();
    for (int i = 0; i < kNetSlotCount; ++i)
        UnloadNet(i);
    ReleaseThreadState();
    EXPECT_EQ(LiveAllocationCount(), blocksBefore);
}

TEST_F(CacheFlavour, NamesNoSlotCanHoldGetNoLease) {
    const std::vector<unsigned char> nine = Name("ninechars");
    EXPECT_FALSE(AcquireNet(nine.data()));
    const std::vector<unsigned char> absent = Name("absent");
    EXPECT_FALSE(AcquireNet(absent.data()));
    EXPECT_NE(log.Read().find("net " + dir + "absent.enn not loaded\n"), std::string::npos);
}

} // namespace

TEST_F(CacheFlavour, ANameWithANulNamesTheModelUpToIt) {
    Write("ab", SeededModel(3, 2, 1, 7));
    const std::vector<unsigned char> plain = Name("ab");
    const std::vector<unsigned char> withNul = PStrFromString(std::string("ab\0xy", 5));
    const double expected = Expected(dir + "ab.enn", row);
    {
        NetLease lease = AcquireNet(plain.data());
        ASSERT_TRUE(lease);
    }
    log.Take();
    NetLease lease = AcquireNet(withNul.data());
    ASSERT_TRUE(lease);
    EXPECT_EQ(EvaluateLeased(lease, row), expected);
    const std::string lines = log.Take();
    // VORBIX64 finds the network of "ab"; VORBIX32's one slot compares the lengths too and loads
    // the same file again in place of it.
    EXPECT_EQ(Count(lines, "Finished import NN"), kThreadedCache ? 0 : 1) << lines;
}
