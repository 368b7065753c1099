// What a busy modeller does to the model files and the add-in while Excel calculates, through
// the real VORBIX64.xll under Wine: a re-export held open by its exporter, a file that does not
// load named again and again, and the add-in closed and unloaded while its threads go on.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>
#endif

#include "addin/cache/cache_flavour.h"
#include "host/oper12_convert.h"
#include "tests/host/host_fixture.h"
#include "tests/support/temp_files.h"

namespace {

class HostileFiles : public AddinTest {};

} // namespace

// A model file read and found broken is answered with "ErrNF" at once until it is written again:
// its failure lines come once (VORBIX64). VORBIX32 reads it at every call, as it always has.
TEST_F(HostileFiles, AFileThatDoesNotLoadIsNotReadAgainUntilItChanges) {
    WriteModel("broken", "P00 4\nP01 0 0 0 0 0 0\nnot a model\n");
    EXPECT_EQ(Describe(CallVorbix(Text("broken"), {Num(1)})), TextResult("ErrNF"));
    const std::vector<std::string> failure = TakeLog();
    ASSERT_FALSE(failure.empty());
    EXPECT_EQ(failure.back(), "net " + ModelPath("broken") + " not loaded\n");
    EXPECT_EQ(Describe(CallVorbix(Text("broken"), {Num(1)})), TextResult("ErrNF"));
    EXPECT_EQ(TakeLog(), kThreadedCache ? std::vector<std::string>{} : failure);
    Reference mended = AddModel("broken", NetShape{});
    EXPECT_EQ(Describe(CallVorbix(Text("broken"), {Num(1), Num(2), Num(3)})),
              NumberResult(mended.Result({1, 2, 3})));
}

#ifdef _WIN32

namespace {

// An exporter that writes the model file and keeps it open for a while, as a modelling program
// does, with a sharing mode that lets nobody else open it meanwhile (`share` 0), or only readers
// (FILE_SHARE_READ), whom the add-in's read, which denies writers, cannot join.
class HeldExport {
  public:
    HeldExport(const std::string& path, const std::string& text, DWORD share) {
        handle_ = CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (handle_ != INVALID_HANDLE_VALUE)
            WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        FlushFileBuffers(handle_);
    }
    ~HeldExport() { Close(); }
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Close() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Past the add-in's once-a-second look at a cached model's file.
void NextLook() {
    Sleep(1100);
}

} // namespace

class HeldReExport : public HostileFiles, public ::testing::WithParamInterface<DWORD> {};
INSTANTIATE_TEST_SUITE_P(SharingModes, HeldReExport,
                         ::testing::Values(DWORD{0}, DWORD{FILE_SHARE_READ}),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                             return info.param == 0 ? "NobodyElse" : "ReadersOnly";
                         });

TEST_P(HeldReExport, IsPickedUpOnceItsExporterClosesIt) {
    if constexpr (!kThreadedCache)
        GTEST_SKIP() << "VORBIX32 does not look at a cached network's file";
    const DWORD share = GetParam();
    NetShape first;
    Reference before = AddModel("held", first);
    const std::vector<double> inputs = {1, 2, 3};
    EXPECT_EQ(Describe(CallVorbix(Text("held"), {Num(1), Num(2), Num(3)})),
              NumberResult(before.Result(inputs)));
    NetShape second;
    second.outScale = 0.25f;
    const std::string secondText = EnnText(second);
    Reference after = AddModel("held2", second);
    ASSERT_NE(NumberResult(before.Result(inputs)), NumberResult(after.Result(inputs)));
    log.Take();

    HeldExport exporter(ModelPath("held"), secondText, share);
    ASSERT_TRUE(exporter.ok());
    for (int look = 0; look < 3; ++look) {
        NextLook();
        EXPECT_EQ(Describe(CallVorbix(Text("held"), {Num(1), Num(2), Num(3)})),
                  NumberResult(before.Result(inputs)))
            << "look " << look;
    }
    // Told apart from a missing file, once for this version of the file.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"cannot open " + ModelPath("held") + "\n",
                                                   "net " + ModelPath("held") + " not loaded\n"}));
    exporter.Close();
    std::string got;
    for (int look = 0; look < 3 && got != NumberResult(after.Result(inputs)); ++look) {
        NextLook();
        got = Describe(CallVorbix(Text("held"), {Num(1), Num(2), Num(3)}));
    }
    EXPECT_EQ(got, NumberResult(after.Result(inputs)))
        << "a file that could not be opened was taken as seen";
}

namespace {

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Calculation threads that stay alive across the add-in's unload, each calling Vorbix12 on its
// own models when told to.
class CalcThreads {
  public:
    CalcThreads(int count, std::function<void(int)> work) : work_(std::move(work)) {
        for (int t = 0; t < count; ++t)
            threads_.emplace_back([this, t] { Run(t); });
    }
    ~CalcThreads() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    // One round of work on every thread; returns when all are done (and idle again).
    void Round() {
        std::unique_lock<std::mutex> guard(lock_);
        ++round_;
        done_ = 0;
        changed_.notify_all();
        changed_.wait(guard, [&] { return done_ == static_cast<int>(threads_.size()); });
    }

  private:
    void Run(int t) {
        int seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(lock_);
                changed_.wait(guard, [&] { return stop_ || round_ != seen; });
                if (stop_)
                    return;
                seen = round_;
            }
            work_(t);
            {
                std::lock_guard<std::mutex> guard(lock_);
                ++done_;
            }
            changed_.notify_all();
        }
    }
    std::function<void(int)> work_;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable changed_;
    int round_ = 0;
    int done_ = 0;
    bool stop_ = false;
};

size_t PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof counters);
    return counters.PrivateUsage;
}

} // namespace

// The add-in manager's untick: xlAutoClose, then the library unloaded while Excel's calculation
// threads live on. Every network loaded is destroyed by the end of each cycle, and the process
// holds no more memory after five cycles than after the first.
TEST_F(HostileFiles, UnloadingTheAddinGivesBackEveryNetwork) {
    if constexpr (!kThreadedCache)
        GTEST_SKIP() << "VORBIX32 keeps its one network until the process ends";
    constexpr int kThreads = 4;
    constexpr int kModels = 16;
    NetShape shape;
    shape.nin = 3;
    shape.nhid = 20000;
    std::vector<std::string> names;
    for (int m = 0; m < kModels; ++m) {
        names.push_back("u" + std::to_string(m));
        WriteModel(names.back(), EnnText(shape));
    }
    CalcThreads threads(kThreads, [&](int t) {
        OperArena arena;
        ExcelValues values;
        // Each thread names every model, from its own starting point.
        for (int k = 0; k < kModels; ++k) {
            XLOPER12* args[29];
            args[0] = arena.To12(values.Text(names[(t * 5 + k) % kModels]));
            for (int i = 0; i < 28; ++i)
                args[i + 1] = arena.To12(i < 3 ? values.Num(i + 1) : values.Missing());
            XLOPER12 result{};
            EXPECT_TRUE(CallVorbix12Direct(args, &result));
            EXPECT_EQ(result.xltype & 0xFFF, static_cast<unsigned>(xltypeNum));
        }
    });
    size_t afterFirst = 0;
    for (int cycle = 0; cycle < 5; ++cycle) {
        if (cycle > 0) {
            std::string why;
            ASSERT_TRUE(LoadAddin(&why)) << why;
        }
        AutoOpen();
        threads.Round();
        threads.Round();
        AutoClose();
        UnloadAddin();
        const std::string lines = log.Take();
        const int loads = Count(lines, "Start import params\n");
        EXPECT_GE(loads, kModels) << "cycle " << cycle;
        EXPECT_EQ(Count(lines, "CNeural destructor\n"), loads)
            << "cycle " << cycle << ": networks kept after the unload";
        if (cycle == 0)
            afterFirst = PrivateBytes();
    }
    const size_t afterLast = PrivateBytes();
    // One cycle's networks hold about 16 x 1.2 MB (floats and their packed copies); what was
    // kept before came to that much at every cycle.
    EXPECT_LT(afterLast, afterFirst + 8 * 1024 * 1024)
        << "grew by " << (afterLast - afterFirst) / 1024 << " KiB in four cycles";
    std::string why;
    ASSERT_TRUE(LoadAddin(&why)) << why; // the fixture's TearDown unloads it
}

#endif
