// VORBIX64's worksheet function timed through the add-in itself, as 64-bit Excel calls it: on
// Windows (under Wine here) through the real VORBIX64.xll loaded next to the fake XLCALL32.DLL,
// natively with the add-in's threaded flavour linked in. Prints paired ratios
// (bench/paired_ratio.h):
//   - throughput of Vorbix12 with two threads over one thread, on one cached 28-20-1 network,
//     beside the machine's ceiling at that moment (bare passes of two networks of this program);
//   - one Vorbix12 call (28 direct numbers, its result given back as Excel does) over the bare
//     forward pass of the same network in this program;
//   - formulas alternating two models: calls per second through the add-in over calls per
//     second of VORBIX32's one slot, which reads the other model's file at every call. VORBIX32
//     cannot be timed beside it (a 32-bit program, which some machines run only emulated): its
//     path is taken in this program instead, the load of the file, the evaluation and the
//     destruction of the network it replaces.
// `xll_bench quick` runs a few pairs of each only, as a smoke test; `xll_bench calls N` makes N
// calls and nothing else, for a profile.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/paired_ratio.h"
#include "bench/two_thread_ratio.h"
#include "host/addin_under_test.h"
#include "host/fake_excel.h"
#include "host/oper12_convert.h"
#include "import/load_net.h"
#include "model/evaluate.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/excel_values.h"
#include "tests/support/log_capture.h"

namespace {

constexpr int kInputs = 28;
constexpr int kHidden = 20;

// Keeps a result without storing it: a store to one variable from both threads would move its
// cache line between the cores at every call, and a thread_local one costs a lock under GCC's
// Windows runtime.
inline void Keep(double value) {
    asm volatile("" : : "x"(value));
}

// One thread's arguments for Vorbix12: each model's name and the same 28 numbers.
struct Args {
    ExcelValues values;
    OperArena arena;
    XLOPER12* call[2][29] = {};

    Args() {
        const char* names[2] = {"alfa", "beta"};
        for (int m = 0; m < 2; ++m) {
            call[m][0] = arena.To12(values.Text(names[m]));
            for (int i = 0; i < kInputs; ++i)
                call[m][i + 1] = arena.To12(values.Num(0.1 * i - 1.0));
        }
    }
    double Call(int model) {
        XLOPER12 result{};
        CallVorbix12Direct(call[model], &result);
        return result.val.num;
    }
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
    const int pairs = quick ? 3 : 41;
    const int callPairs = quick ? 11 : 1001;
    const int alternatingPairs = quick ? 3 : 21;

    FakeExcel fake;
    InstallFakeExcel(&fake);
    fake.exportCheck = AddinExports;
    std::string why;
    if (!LoadAddin(&why)) {
        std::fprintf(stderr, "xll_bench: %s\n", why.c_str());
        return 1;
    }
    LogCapture log;
    fake.libraryPath = AddinLibraryPath();
    AutoOpen();
    UseInterface(AddinInterface::kExcel12);
    const std::string dir = AddinModelDirectory();
    const std::string paths[2] = {WriteEnn(dir, "alfa.enn", SeededModel(kInputs, kHidden, 1, 1)),
                                  WriteEnn(dir, "beta.enn", SeededModel(kInputs, kHidden, 1, 2))};

    // Each thread its own argument values, as each calculation thread has its own cells.
    Args mainArgs;
    Args helperArgs;
    std::atomic<int> next{0};
    Args* both[2] = {&mainArgs, &helperArgs};
    auto calls = [&](long n) {
        thread_local Args* args = both[next++ % 2];
        for (long c = 0; c < n; ++c)
            Keep(args->Call(0));
    };
    if (argc > 2 && std::strcmp(argv[1], "calls") == 0) {
        // Only calls, for a profile of the call's own work: `xll_bench calls N`.
        const long n = std::atol(argv[2]);
        for (long c = 0; c < n; ++c)
            Keep(mainArgs.Call(0));
        AutoClose();
        UnloadAddin();
        InstallFakeExcel(nullptr);
        return 0;
    }
    const double throughput = TwoThreadsOverOne(pairs, 20000, calls);
    CNeural* own[2] = {LoadNet(paths[0].c_str()), LoadNet(paths[0].c_str())};
    std::atomic<int> nextNet{0};
    const double ceiling = TwoThreadsOverOne(pairs, 20000, [&](long n) {
        thread_local CNeural* net = own[nextNet++ % 2];
        for (long c = 0; c < n; ++c) {
            net->Compute();
            Keep(net->outputs[0]);
        }
    });
    delete own[1];
    std::printf("Vorbix12 throughput, 2 threads / 1 thread: %.3f (target >= 1.8); bare passes on "
                "two networks, the machine's ceiling now: %.3f (medians of %d paired batches)\n",
                throughput, ceiling, pairs);

    CNeural* bare = own[0];
    std::vector<double> values;
    for (int i = 0; i < kInputs; ++i)
        values.push_back(0.1 * i - 1.0);
    double expected = 0;
    EvaluateNumbers(bare, values.data(), kInputs, &expected);
    const double got = mainArgs.Call(0);
    const double overBare = MedianPairedRatio(
        callPairs,
        [&](int) {
            for (int i = 0; i < 200; ++i)
                Keep(mainArgs.Call(0));
        },
        [&](int) {
            for (int i = 0; i < 200; ++i) {
                bare->Compute();
                Keep(bare->outputs[0]);
            }
        });
    delete bare;
    std::printf("Vorbix12 call / bare forward pass: %.3f (target <= 1.3; median of %d paired "
                "batches of 200)\n",
                overBare, callPairs);

    // Alternating: the add-in keeps both networks; VORBIX32's one slot loads the file of the
    // other model at every call and destroys the network it replaces.
    CNeural* slot = nullptr;
    auto oneSlotBatch = [&](long n) {
        const auto start = std::chrono::steady_clock::now();
        for (long c = 0; c < n; ++c) {
            CNeural* loaded = LoadNet(paths[c & 1].c_str());
            delete slot;
            slot = loaded;
            double result = 0;
            if (slot != nullptr)
                EvaluateNumbers(slot, values.data(), kInputs, &result);
            Keep(result);
        }
        return Seconds(start);
    };
    auto alternatingBatch = [&](long n) {
        const auto start = std::chrono::steady_clock::now();
        for (long c = 0; c < n; ++c)
            Keep(mainArgs.Call(static_cast<int>(c & 1)));
        return Seconds(start);
    };
    alternatingBatch(2);
    std::vector<double> ratios;
    const long here = 20000;
    const long there = 100;
    for (int p = 0; p < alternatingPairs; ++p) {
        double a;
        double b;
        if (p % 2 == 0) {
            a = alternatingBatch(here);
            b = oneSlotBatch(there);
        } else {
            b = oneSlotBatch(there);
            a = alternatingBatch(here);
        }
        ratios.push_back((b / there) / (a / here));
        log.Take(); // the one slot's load and destruction lines
    }
    delete slot;
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    std::printf("Two models alternating, calls/s through the add-in / VORBIX32's one-slot path in "
                "this program: %.1f (target >= 50; median of %d paired batches)\n",
                ratios[ratios.size() / 2], alternatingPairs);
    const DllFreeCounts counts = TakeDllFreeCounts();
    std::printf("Results marked xlbitDLLFree: %d, given back: %d; result %s the bare pass's\n",
                counts.marked, counts.freed,
                std::memcmp(&got, &expected, sizeof got) == 0 ? "equals" : "DIFFERS FROM");

    UseInterface(AddinInterface::kExcel4);
    AutoClose();
    UnloadAddin();
    InstallFakeExcel(nullptr);
    return std::memcmp(&got, &expected, sizeof got) == 0 ? 0 : 1;
}
