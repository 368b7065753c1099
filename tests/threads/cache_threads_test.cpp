// VORBIX64's cache used by several threads at once, as its worksheet functions use it: leases on
// networks that other threads replace, unload after wrong input counts and load again from a
// model file rewritten mid-run, evaluated in each thread's scratch. Every result must have the
// bits of the same file evaluated alone; everything allocated must be released at the end.
// Built natively and under ThreadSanitizer (the tsan tree), where any data race fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "addin/cache/net_cache.h"
#include "addin/cache/net_lease.h"
#include "addin/cache/trace_flag.h"
#include "addin/functions/entry_points.h"
#include "excel/counted_string.h"
#include "import/load_net.h"
#include "model/memory.h"
#include "model/neural.h"
#include "tests/support/bits.h"
#include "tests/support/enn_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/random.h"
#include "tests/support/temp_files.h"
#include "tests/support/thread_models.h"
#include "trace/paths.h"

namespace {

constexpr int kThreads = 4;

std::atomic<uint32_t> fakeNow{0};
uint32_t FakeClock() {
    return fakeNow.load();
}

struct Findings {
    std::vector<std::string> faults;
    long calls = 0;
    long laterVersion = 0; // results of a file's second version
};

// One Vorbix-like call: the lease, the inputs stored in the thread's scratch, then the count
// check (a wrong count unloads, as ErrPI does) and the forward pass.
void Call(const ThreadModel& m, int rowIndex, bool wrongCount, Findings* out) {
    const std::vector<unsigned char> name = PStrFromString(m.name);
    NetLease lease = AcquireNet(name.data());
    if (!lease) {
        out->faults.push_back(m.name + ": not loaded");
        return;
    }
    CNeural* net = lease.net();
    std::vector<double> values = m.rows[rowIndex];
    if (wrongCount)
        values.push_back(1.0);
    PutInputs(BeginThreadInputs(lease), values.data(), static_cast<int>(values.size()));
    if (static_cast<int>(values.size()) != net->nin) {
        if (!wrongCount)
            out->faults.push_back(m.name + ": input count differs");
        UnloadNet(lease);
        return;
    }
    const double result = ComputeThreadOutput(lease);
    bool known = false;
    for (std::size_t v = 0; v < m.expected.size(); ++v) {
        if (SameBits(result, m.expected[v][rowIndex])) {
            known = true;
            out->laterVersion += v > 0 ? 1 : 0;
            break;
        }
    }
    if (!known)
        out->faults.push_back(m.name + " row " + std::to_string(rowIndex) + ": " +
                              std::to_string(result) + " is no version's result");
}

TEST(CacheThreads, SharedNetworksGiveTheSingleThreadedBitsAndNothingLeaks) {
    LogCapture log;
    const std::string dir = MakeTempDir("cache-threads");
    LibraryAttach();
    SetModelDirectory(dir.c_str());
    SetCacheClock(FakeClock);
    const long blocksBefore = LiveAllocationCount();
    const std::vector<ThreadModel> models = MakeThreadModels(dir, ThreadModelSeeds{1, 1, 3});
    const ThreadModel& rewritten = models.back();
    ASSERT_FALSE(SameBits(rewritten.expected[0][0], rewritten.expected[1][0]));

    constexpr int kCalls = 20000;
    std::atomic<int> done{0};
    std::atomic<long> progress{0};
    std::atomic<bool> rewrote{false};
    std::vector<Findings> findings(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Lcg64 random{static_cast<uint64_t>(t) * 77 + 1};
            for (int c = 0; c < kCalls; ++c) {
                // Thread 0 makes its second half of calls after the rewrite, whenever the others
                // are.
                while (t == 0 && c == kCalls / 2 && !rewrote.load())
                    std::this_thread::yield();
                const ThreadModel& m = models[random.Next32() % models.size()];
                const int rowIndex = static_cast<int>(random.Next32() % m.rows.size());
                Call(m, rowIndex, random.Next32() % 97 == 0, &findings[t]);
                ++findings[t].calls;
                ++progress;
            }
            ReleaseThreadState(); // the thread-detach notification
            ++done;
        });
    // The main thread plays the clock and, a quarter of the way through, the modeller who exports
    // a model again.
    while (done.load() < kThreads) {
        if (!rewrote.load() && progress.load() > kThreads * kCalls / 4) {
            ReplaceModelFile(dir + rewritten.name + ".enn", rewritten.versions[1]);
            fakeNow += kFileCheckMs;
            rewrote = true;
        }
        fakeNow += 50;
        std::this_thread::yield();
    }
    for (std::thread& thread : threads)
        thread.join();
    long laterVersion = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(findings[t].calls, kCalls);
        laterVersion += findings[t].laterVersion;
        for (const std::string& fault : findings[t].faults)
            ADD_FAILURE() << "thread " << t << ": " << fault;
    }
    EXPECT_GT(laterVersion, 0) << "the rewritten file was loaded again while the threads ran";

    // The rewritten file is what the cache serves from now on.
    fakeNow += 2 * kFileCheckMs;
    {
        const std::vector<unsigned char> name = PStrFromString(rewritten.name);
        NetLease lease = AcquireNet(name.data());
        ASSERT_TRUE(lease);
        PutInputs(BeginThreadInputs(lease), rewritten.rows[0].data(), rewritten.nin);
        EXPECT_TRUE(SameBits(ComputeThreadOutput(lease), rewritten.expected[1][0]));
    }

    for (int i = 0; i < kNetSlotCount; ++i)
        UnloadNet(i);
    ReleaseThreadState();
    EXPECT_EQ(LiveAllocationCount(), blocksBefore);
    SetCacheClock(nullptr);
    SetModelDirectory("./");
}

TEST(CacheThreads, ThreadsAskingForTheSameFileAtOnceLoadItOnce) {
    LogCapture log;
    const std::string dir = MakeTempDir("cache-once");
    LibraryAttach();
    SetModelDirectory(dir.c_str());
    const char* names[] = {"one", "two", "three"};
    for (int k = 0; k < 3; ++k)
        WriteEnn(dir, std::string(names[k]) + ".enn", SeededModel(5, 8, 1, 60 + k));
    const long blocksBefore = LiveAllocationCount();

    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            for (int k = 0; k < 3; ++k) {
                const std::vector<unsigned char> name = PStrFromString(names[(k + t) % 3]);
                NetLease lease = AcquireNet(name.data());
                if (!lease)
                    ++failures;
            }
            ReleaseThreadState();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string text = log.Read();
    int loads = 0;
    for (std::size_t at = text.find("Loading neural\n"); at != std::string::npos;
         at = text.find("Loading neural\n", at + 1))
        ++loads;
    EXPECT_EQ(loads, 3) << text;

    for (int i = 0; i < kNetSlotCount; ++i)
        UnloadNet(i);
    EXPECT_EQ(LiveAllocationCount(), blocksBefore);
    SetModelDirectory("./");
}

// Files the modeller keeps rewriting in place (not renamed over) and files that never load, named
// by every thread among models that load: only whole versions answer, a broken file never loads
// and is read once per version, and everything goes back at the end. Under ThreadSanitizer it
// covers the per-name load locks, the table of failed loads and the look's waiting state.
TEST(CacheThreads, InPlaceRewritesAndBrokenFilesGiveOnlyWholeVersions) {
    LogCapture log;
    const std::string dir = MakeTempDir("cache-inplace");
    LibraryAttach();
    SetModelDirectory(dir.c_str());
    SetCacheClock(FakeClock);
    const long blocksBefore = LiveAllocationCount();
    const std::vector<double> row = {0.5, -1.5, 2.5, 3.5};
    auto resultOf = [&](const std::vector<std::string>& lines) {
        const std::string path = WriteEnn(dir, "probe.enn", lines);
        CNeural* net = LoadNet(path.c_str());
        double result = NAN;
        if (net != nullptr)
            EvaluateNumbers(net, row.data(), 4, &result);
        delete net;
        std::remove(path.c_str());
        return result;
    };
    std::vector<std::string> names;
    std::vector<double> good;
    for (int k = 0; k < 10; ++k) {
        names.push_back("g" + std::to_string(k));
        const std::vector<std::string> lines = SeededModel(4, 3 + k, 1, 200 + k);
        good.push_back(resultOf(lines));
        WriteEnn(dir, names.back() + ".enn", lines);
    }
    const std::vector<std::string> versions[2] = {SeededModel(4, 5, 1, 300),
                                                  SeededModel(4, 9, 1, 301)};
    const double versionResults[2] = {resultOf(versions[0]), resultOf(versions[1])};
    ASSERT_FALSE(SameBits(versionResults[0], versionResults[1]));
    const std::string inPlace = dir + "inplace.enn";
    WriteFile(inPlace, RenderEnn(versions[0]));
    WriteFile(dir + "broken1.enn", "P00 4\nP01 0 0 0 0 0 0\nnot a model\n");
    WriteFile(dir + "broken2.enn", RenderEnn(ParamLines(5)));
    // In memory before the threads start: from then on only the looks read it.
    {
        const std::vector<unsigned char> name = PStrFromString("inplace");
        ASSERT_TRUE(AcquireNet(name.data()));
    }

    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::atomic<int> done{0};
    std::atomic<long> faults{0};
    std::atomic<long> laterVersion{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Lcg64 random{static_cast<uint64_t>(t) * 31 + 7};
            while (!stop.load()) {
                ++calls;
                const uint32_t pick = random.Next32() % 13;
                const std::string model = pick < 10    ? names[pick]
                                          : pick == 10 ? "inplace"
                                          : pick == 11 ? "broken1"
                                                       : "broken2";
                const std::vector<unsigned char> name = PStrFromString(model);
                NetLease lease = AcquireNet(name.data());
                if (pick >= 11) {
                    faults += lease ? 1 : 0;
                    continue;
                }
                if (!lease) {
                    ++faults;
                    continue;
                }
                PutInputs(BeginThreadInputs(lease), row.data(), 4);
                const double result = ComputeThreadOutput(lease);
                if (pick < 10) {
                    faults += SameBits(result, good[pick]) ? 0 : 1;
                } else if (SameBits(result, versionResults[1])) {
                    ++laterVersion;
                } else if (!SameBits(result, versionResults[0])) {
                    ++faults;
                }
            }
            ReleaseThreadState();
            ++done;
        });
    // The main thread plays the clock and rewrites the file in place now and then, each version
    // with a last-write time of its own.
    int version = 0;
    const auto start = std::filesystem::last_write_time(inPlace);
    for (long step = 0; step < 40 * 12; ++step) {
        if (step % 40 == 39) {
            version = 1 - version;
            WriteFile(inPlace, RenderEnn(versions[version]));
            std::filesystem::last_write_time(inPlace, start + std::chrono::seconds(step));
        }
        fakeNow += 50;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(done.load(), kThreads);
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(faults.load(), 0);
    EXPECT_GT(laterVersion.load(), 0) << "the rewritten file was read again while the threads ran";
    const std::string text = log.Read();
    for (const char* broken : {"broken1", "broken2"}) {
        int failed = 0;
        const std::string line = std::string("net ") + dir + broken + ".enn not loaded\n";
        for (std::size_t at = text.find(line); at != std::string::npos;
             at = text.find(line, at + 1))
            ++failed;
        EXPECT_EQ(failed, 1) << broken << " was read again though it did not change";
    }

    for (int i = 0; i < kNetSlotCount; ++i)
        UnloadNet(i);
    ReleaseThreadState();
    EXPECT_EQ(LiveAllocationCount(), blocksBefore);
    SetCacheClock(nullptr);
    SetModelDirectory("./");
}

} // namespace
