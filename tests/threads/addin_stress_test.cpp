// VORBIX64's worksheet function under load, called as 64-bit Excel's calculation threads call
// it: four threads, each recalculating a chain of cells of its own through Vorbix12 (numbers,
// ranges coerced through Excel12v, error values, uncalculated cells, wrong input counts that
// unload the network), over five models, one of whose files is rewritten between two versions
// while the threads run. On Windows through the real VORBIX64.xll (under Wine), natively with the
// add-in's threaded flavour linked in, and under ThreadSanitizer in the tsan tree.
//
// Every result must have the bits of the model evaluated alone in this program, of a version
// that was on disk while the call ran (the rewritten model: the version of the epochs that the
// call spans). Nothing may leak: every result marked xlbitDLLFree is given back once, every
// array Excel handed out is released, and every network loaded is destroyed once the threads
// have ended and each model was unloaded (counted by the trace log's load and destruction lines).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host/addin_under_test.h"
#include "host/fake_excel.h"
#include "host/oper12_convert.h"
#include "model/neural.h"
#include "tests/support/bits.h"
#include "tests/support/enn_writer.h"
#include "tests/support/excel_values.h"
#include "tests/support/log_capture.h"
#include "tests/support/random.h"
#include "tests/support/temp_files.h"
#include "tests/support/thread_models.h"

#ifdef _WIN32
#include <windows.h>

#include <psapi.h>
#else
#include "addin/cache/net_cache.h"
#include "addin/cache/net_lease.h"
#include "model/memory.h"
#endif

#ifndef VORBIX_STRESS_CALLS
#define VORBIX_STRESS_CALLS 200000
#endif

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 4;      // fresh threads each round; a rewrite in each
constexpr int kChainCells = 97; // cells in each thread's calculation chain
constexpr long kCallsPerThreadRound = VORBIX_STRESS_CALLS / (kThreads * kRounds);
constexpr int kRows = 6;

#ifndef _WIN32
// Natively the cache's clock is the test's, so that a rewrite is noticed without waiting a
// second; the real VORBIX64.xll keeps Windows' clock.
std::atomic<uint32_t> fakeNow{0};
uint32_t FakeClock() {
    return fakeNow.load();
}
#endif

// What one cell of a chain holds.
enum class Kind { kNumbers, kRange, kWrongCount, kErrorValue, kUncalculated };

struct ChainCell {
    int model = 0;
    int row = 0;
    Kind kind = Kind::kNumbers;
    XLOPER12* args[29] = {};
};

// One thread's chain of cells, its argument values and what it found.
struct Chain {
    ExcelValues values;
    OperArena arena;
    std::vector<ChainCell> cells;
    std::vector<std::string> faults;
    long calls = 0;
    long byVersion[2] = {0, 0}; // results of the rewritten model, per version
    long duringMove = 0;        // its loads that found the file being moved
};

// The sheet's row holding thread t's copy of a model's row.
int SheetRow(int thread, int model, int row) {
    return (thread * 8 + model) * kRows + row;
}
constexpr int kUncalculatedRow = 1000;

void BuildChain(Chain* chain, int thread, const std::vector<ThreadModel>& models, FakeExcel* fake) {
    Lcg64 random{static_cast<uint64_t>(thread) * 1009 + 5};
    XLOPER* missing = chain->values.Missing();
    for (int c = 0; c < kChainCells; ++c) {
        ChainCell cell;
        cell.model = static_cast<int>(random.Next32() % models.size());
        cell.row = static_cast<int>(random.Next32() % kRows);
        const uint32_t pick = random.Next32() % 100;
        cell.kind = pick < 60   ? Kind::kNumbers
                    : pick < 85 ? Kind::kRange
                    : pick < 90 ? Kind::kWrongCount
                    : pick < 95 ? Kind::kErrorValue
                                : Kind::kUncalculated;
        const ThreadModel& m = models[cell.model];
        const std::vector<double>& row = m.rows[cell.row];
        // A row of 28 numbers fills every argument: its extra value follows the row as a range.
        const bool asRange =
            cell.kind == Kind::kRange ||
            (m.nin == 28 && (cell.kind == Kind::kErrorValue || cell.kind == Kind::kUncalculated));
        std::vector<XLOPER*> inputs;
        if (asRange) {
            const int sheetRow = SheetRow(thread, cell.model, cell.row);
            inputs.push_back(chain->values.Range(sheetRow, sheetRow, 0, m.nin - 1));
        } else {
            for (double v : row)
                inputs.push_back(chain->values.Num(v));
        }
        if (cell.kind == Kind::kWrongCount) {
            if (m.nin < 28)
                inputs.push_back(chain->values.Num(1.0));
            else
                inputs.pop_back();
        }
        if (cell.kind == Kind::kErrorValue)
            inputs.push_back(chain->values.Err(xlerrNA));
        if (cell.kind == Kind::kUncalculated)
            inputs.push_back(chain->values.Range(kUncalculatedRow, kUncalculatedRow, 0, 0));
        cell.args[0] = chain->arena.To12(chain->values.Text(m.name));
        for (int i = 0; i < 28; ++i)
            cell.args[i + 1] =
                chain->arena.To12(i < static_cast<int>(inputs.size()) ? inputs[i] : missing);
        chain->cells.push_back(cell);
    }
    for (std::size_t k = 0; k < models.size(); ++k)
        for (int r = 0; r < kRows; ++r)
            for (int i = 0; i < models[k].nin; ++i)
                fake->SetCell(SheetRow(thread, static_cast<int>(k), r), i,
                              Cell::Number(models[k].rows[r][i]));
}

// The rewritten model's file: in an even epoch e the version (e / 2) % 2 lies on disk and the
// add-in has been seen serving it; an odd epoch is the change from one to the other, when either
// may be served (the add-in looks at the file at most once a second). Round r starts in epoch 2r.
std::atomic<int> epoch{0};

bool VersionAllowed(int version, int firstEpoch, int lastEpoch) {
    for (int e = firstEpoch; e <= lastEpoch; ++e) {
        if (e % 2 == 0 && (e / 2) % 2 == version)
            return true;
        if (e % 2 == 1 && ((e - 1) / 2 % 2 == version || (e + 1) / 2 % 2 == version))
            return true;
    }
    return false;
}

std::string Describe12(const XLOPER12& value) {
    switch (value.xltype) {
    case xltypeNum: {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value.val.num);
        return text;
    }
    case xltypeStr:
        return "text " + NarrowText(value.val.str);
    case xltypeErr:
        return "error " + std::to_string(value.val.err);
    default:
        return "type " + std::to_string(value.xltype);
    }
}

void CheckCall(const std::vector<ThreadModel>& models, const ChainCell& cell, bool gotResult,
               const XLOPER12& result, int firstEpoch, int lastEpoch, Chain* chain) {
    const ThreadModel& m = models[cell.model];
    const std::string what = m.name + " row " + std::to_string(cell.row) + " kind " +
                             std::to_string(static_cast<int>(cell.kind)) + ": ";
    // While the file is moved over its old self, Windows lets nobody else open it: a call that
    // has to load the model just then (it was unloaded by a wrong count) finds no file, as it
    // would with one thread (the name is looked up before any argument is read). Only in a
    // transition epoch, and only for the rewritten model.
    if (m.versions.size() > 1 && gotResult && result.xltype == xltypeStr &&
        NarrowText(result.val.str) == "ErrNF" && (firstEpoch % 2 == 1 || lastEpoch > firstEpoch)) {
        ++chain->duringMove;
        return;
    }
    if (cell.kind == Kind::kUncalculated) {
        if (gotResult)
            chain->faults.push_back(what + "a result for an uncalculated cell");
        return;
    }
    if (!gotResult) {
        chain->faults.push_back(what + "no result");
        return;
    }
    if (cell.kind == Kind::kWrongCount) {
        if (result.xltype != xltypeStr || NarrowText(result.val.str) != "ErrPI")
            chain->faults.push_back(what + Describe12(result) + " instead of ErrPI");
        return;
    }
    if (cell.kind == Kind::kErrorValue) {
        if (result.xltype != xltypeErr || result.val.err != xlerrNA)
            chain->faults.push_back(what + Describe12(result) + " instead of #N/A");
        return;
    }
    if (result.xltype == xltypeNum) {
        for (std::size_t v = 0; v < m.expected.size(); ++v) {
            if (!SameBits(result.val.num, m.expected[v][cell.row]))
                continue;
            if (m.versions.size() > 1) {
                if (!VersionAllowed(static_cast<int>(v), firstEpoch, lastEpoch)) {
                    chain->faults.push_back(
                        what + "version " + std::to_string(v) + " was not on disk in epochs " +
                        std::to_string(firstEpoch) + ".." + std::to_string(lastEpoch));
                }
                ++chain->byVersion[v];
            }
            return;
        }
    }
    chain->faults.push_back(what + Describe12(result) + " is no version's result");
}

// One thread's share of a round: its chain recalculated cell by cell. Halfway it waits until the
// rewrite of this round has begun, so that the rewrite falls while every thread is running.
void RunChain(const std::vector<ThreadModel>& models, Chain* chain, int round,
              std::atomic<int>* halfway) {
    std::size_t next = static_cast<std::size_t>(round) * 13 % chain->cells.size();
    for (long c = 0; c < kCallsPerThreadRound; ++c) {
        if (c == kCallsPerThreadRound / 2) {
            ++*halfway;
            while (epoch.load() < 2 * round + 1)
                std::this_thread::yield();
        }
        const ChainCell& cell = chain->cells[next];
        next = (next + 1) % chain->cells.size();
        const int firstEpoch = epoch.load();
        XLOPER12 result{};
        const bool got = CallVorbix12Direct(cell.args, &result);
        const int lastEpoch = epoch.load();
        CheckCall(models, cell, got, result, firstEpoch, lastEpoch, chain);
        ++chain->calls;
    }
#ifndef _WIN32
    ReleaseThreadState(); // what the thread-detach notification does in the DLL
#endif
}

// Calls the rewritten model on this thread until it gives `version`'s bits for its first row.
bool WaitForVersion(const ThreadModel& m, int version, Chain* probe) {
    for (int attempt = 0; attempt < 100000; ++attempt) {
#ifndef _WIN32
        fakeNow += 50;
#else
        Sleep(10);
#endif
        XLOPER12 result{};
        if (CallVorbix12Direct(probe->cells[0].args, &result) && result.xltype == xltypeNum &&
            SameBits(result.val.num, m.expected[version][0]))
            return true;
    }
    return false;
}

long CountOf(const std::string& text, const std::string& line) {
    long n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

#ifdef _WIN32
double PrivateMegabytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof counters);
    return static_cast<double>(counters.PagefileUsage) / (1024.0 * 1024.0);
}
#endif

} // namespace

TEST(AddinStress, FourThreadsGetTheSingleThreadedBitsAndNothingLeaks) {
    FakeExcel fake;
    InstallFakeExcel(&fake);
    fake.exportCheck = AddinExports;
    std::string why;
    ASSERT_TRUE(LoadAddin(&why)) << why;
    LogCapture log;
    const std::vector<ThreadModel> models =
        MakeThreadModels(AddinModelDirectory(), ThreadModelSeeds{11, 31, 7});
    const ThreadModel& rewritten = models.back();
    ASSERT_FALSE(SameBits(rewritten.expected[0][0], rewritten.expected[1][0]));
    log.Take(); // the reference loads of this program: only the add-in's lines from here on
#ifndef _WIN32
    SetCacheClock(FakeClock);
    const long blocksBefore = LiveAllocationCount();
#endif
    UseInterface(AddinInterface::kExcel12);
    TakeDllFreeCounts();
    fake.SetCell(kUncalculatedRow, 0, Cell::Uncalculated());

    std::vector<Chain> chains(kThreads);
    for (int t = 0; t < kThreads; ++t)
        BuildChain(&chains[t], t, models, &fake);
    // The main thread's own chain: the rewritten model's first row, to see a rewrite arrive.
    Chain probe;
    {
        ChainCell cell;
        cell.model = static_cast<int>(models.size()) - 1;
        cell.args[0] = probe.arena.To12(probe.values.Text(rewritten.name));
        for (int i = 0; i < 28; ++i)
            cell.args[i + 1] =
                probe.arena.To12(i < rewritten.nin ? probe.values.Num(rewritten.rows[0][i])
                                                   : probe.values.Missing());
        probe.cells.push_back(cell);
    }

    epoch = 0;
    std::vector<double> privateMb;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> halfway{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(RunChain, std::cref(models), &chains[t], round, &halfway);
        // The modeller exports the model again while every thread is halfway through its share:
        // the other version goes on disk, and the add-in is called until it serves it.
        while (halfway.load() < kThreads)
            std::this_thread::yield();
        const int version = (round + 1) % 2;
        ++epoch;
        ReplaceModelFile(AddinModelDirectory() + rewritten.name + ".enn",
                         rewritten.versions[version]);
#ifndef _WIN32
        fakeNow += kFileCheckMs;
#endif
        EXPECT_TRUE(WaitForVersion(rewritten, version, &probe)) << "round " << round;
        ++epoch;
        for (std::thread& thread : threads)
            thread.join();
        // Done with this round: Excel's record of calls is not what is measured.
        fake.calls.clear();
#ifdef _WIN32
        privateMb.push_back(PrivateMegabytes());
#endif
    }

    long calls = 0;
    long byVersion[2] = {0, 0};
    long duringMove = 0;
    for (int t = 0; t < kThreads; ++t) {
        calls += chains[t].calls;
        duringMove += chains[t].duringMove;
        byVersion[0] += chains[t].byVersion[0];
        byVersion[1] += chains[t].byVersion[1];
        for (std::size_t f = 0; f < chains[t].faults.size() && f < 20; ++f)
            ADD_FAILURE() << "thread " << t << ": " << chains[t].faults[f];
        EXPECT_EQ(chains[t].faults.size(), 0u) << "thread " << t;
    }
    EXPECT_EQ(calls, static_cast<long>(kThreads) * kRounds * kCallsPerThreadRound);
    EXPECT_GT(byVersion[0], 0);
    EXPECT_GT(byVersion[1], 0);

    // Every model unloaded by a wrong count on this thread: nothing holds a network any more.
    for (const ThreadModel& m : models) {
        OperArena arena;
        ExcelValues values;
        const int count = m.nin < 28 ? m.nin + 1 : m.nin - 1;
        XLOPER12* args[29];
        args[0] = arena.To12(values.Text(m.name));
        for (int i = 0; i < 28; ++i)
            args[i + 1] = arena.To12(i < count ? values.Num(1) : values.Missing());
        XLOPER12 result{};
        CallVorbix12Direct(args, &result);
        EXPECT_EQ(Describe12(result), "text ErrPI") << m.name;
    }
#ifndef _WIN32
    ReleaseThreadState();
#endif

    const DllFreeCounts results = TakeDllFreeCounts();
    EXPECT_EQ(results.freed, results.marked);
    EXPECT_EQ(fake.Outstanding(), 0) << "arrays Excel handed out were not released";
    for (const std::string& problem : fake.problems)
        ADD_FAILURE() << "fake Excel: " << problem;
    const std::string text = log.Read();
    if (HasFailure()) {
        // The log's lines other than those of loads and destructions tell what the add-in met.
        std::size_t start = 0;
        int shown = 0;
        while (start < text.size() && shown < 10) {
            std::size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(start, end - start);
            start = end;
            if (line.rfind("net ", 0) == 0 || line.rfind("File", 0) == 0 ||
                line.rfind("Error", 0) == 0 || line.rfind("The ENN", 0) == 0) {
                std::printf("stress: log: %s", line.c_str());
                ++shown;
            }
        }
    }
    const long loads = CountOf(text, "Loading neural\n");
    const long destroyed = CountOf(text, "Done deleting CNeural\n");
    EXPECT_EQ(loads, destroyed) << "every network loaded is destroyed";
    EXPECT_GE(loads, static_cast<long>(models.size()) + kRounds);
#ifndef _WIN32
    EXPECT_EQ(LiveAllocationCount(), blocksBefore);
    SetCacheClock(nullptr);
#endif
    std::printf("stress: %ld calls on %d threads in %d rounds, rewritten model's versions %ld/%ld "
                "(%ld ErrNF while its file was moved), %ld loads, %ld destroyed, %d results marked "
                "xlbitDLLFree, %d given back\n",
                calls, kThreads, kRounds, byVersion[0], byVersion[1], duringMove, loads, destroyed,
                results.marked, results.freed);
    for (std::size_t r = 0; r < privateMb.size(); ++r)
        std::printf("stress: private bytes after round %zu: %.2f MB\n", r, privateMb[r]);
    // After the first round (warm-up: every pool and scratch made) the process does not grow: a
    // result or a thread's state kept per call would add megabytes over 50,000 calls a round.
    if (privateMb.size() > 2) {
        EXPECT_LT(privateMb.back(), privateMb[1] + 1.0);
    }
    UseInterface(AddinInterface::kExcel4);
    UnloadAddin();
    InstallFakeExcel(nullptr);
}
