// The threaded cache of VORBIX64 against VORBIX32's one slot, as paired ratios:
//   - Vorbix throughput with two threads over one thread (both on one cached 28-20-1 network),
//     through the Vorbix entry point and through the lease and scratch alone (what a thread-safe
//     entry point does without a shared static result);
//   - formulas that alternate two models: calls per second of this flavour over VORBIX32's, whose
//     one slot reads a file at every call. VORBIX32's calls run in a child process (the same
//     source built against VORBIX32's library, cache_bench32) that times its batches on request;
//   - one Vorbix call on one thread over the bare forward pass of the same network.
// Built twice: cache_bench (threaded cache, the driver) and cache_bench32 (the child).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addin/cache/net_lease.h"
#include "addin/cache/trace_flag.h"
#include "addin/functions/entry_points.h"
#include "bench/paired_ratio.h"
#include "bench/two_thread_ratio.h"
#include "excel/counted_string.h"
#include "excel/xloper.h"
#include "import/load_net.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/temp_files.h"
#include "trace/paths.h"

// Vorbix with direct numbers never calls Excel; any call would be a fault of the bench.
extern "C" int Excel4v(int, XLOPER*, int, XLOPER**) {
    std::fprintf(stderr, "cache_bench: unexpected call into Excel\n");
    std::abort();
}

namespace {

constexpr int kInputs = 28;
constexpr int kHidden = 20;

struct Setup {
    std::string dir;
    std::vector<unsigned char> names[2] = {PStrFromString("alfa"), PStrFromString("beta")};
    XLOPER models[2]{};
    XLOPER numbers[kInputs]{};
    double values[kInputs]{};

    Setup() {
        dir = MakeTempDir("cache-bench");
        WriteEnn(dir, "alfa.enn", SeededModel(kInputs, kHidden, 1, 1));
        WriteEnn(dir, "beta.enn", SeededModel(kInputs, kHidden, 1, 2));
        SetModelDirectory(dir.c_str());
        LibraryAttach();
        iTrace = 0;
        for (int m = 0; m < 2; ++m) {
            models[m].xltype = xltypeStr;
            models[m].val.str = names[m].data();
        }
        for (int i = 0; i < kInputs; ++i) {
            numbers[i].xltype = xltypeNum;
            numbers[i].val.num = values[i] = 0.1 * i - 1.0;
        }
    }

    XLOPER* Call(int model) {
        XLOPER* n = numbers;
        return Vorbix(&models[model], &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8],
                      &n[9], &n[10], &n[11], &n[12], &n[13], &n[14], &n[15], &n[16], &n[17], &n[18],
                      &n[19], &n[20], &n[21], &n[22], &n[23], &n[24], &n[25], &n[26], &n[27]);
    }

    // What Vorbix does with direct numbers, without its static result.
    double LeaseCall(int model) {
        NetLease lease = AcquireNet(names[model].data());
        PutInputs(BeginThreadInputs(lease), values, kInputs);
        return ComputeThreadOutput(lease);
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `calls` calls alternating the two models; the seconds they took.
double AlternatingBatch(long calls) {
    Setup& s = TheSetup();
    const auto start = std::chrono::steady_clock::now();
    for (long c = 0; c < calls; ++c)
        benchmark::DoNotOptimize(s.Call(static_cast<int>(c & 1)));
    return Seconds(start);
}

// The child's side: a count of calls per line in, their seconds per line out.
int Serve() {
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const long calls = std::strtol(line, nullptr, 10);
        if (calls <= 0)
            break;
        std::printf("%.9g\n", AlternatingBatch(calls));
        std::fflush(stdout);
    }
    return 0;
}

#ifdef VORBIX_THREADED_CACHE

// The child serving VORBIX32's batches.
struct Child {
    pid_t pid = -1;
    std::FILE* to = nullptr;
    std::FILE* from = nullptr;

    explicit Child(const std::string& program) {
        int down[2];
        int up[2];
        if (pipe(down) != 0 || pipe(up) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(down[0], 0);
            dup2(up[1], 1);
            close(down[1]);
            close(up[0]);
            execl(program.c_str(), program.c_str(), "--serve", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(down[0]);
        close(up[1]);
        to = fdopen(down[1], "w");
        from = fdopen(up[0], "r");
    }
    ~Child() {
        if (to != nullptr) {
            std::fputs("0\n", to);
            std::fclose(to);
        }
        if (from != nullptr)
            std::fclose(from);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
    // Seconds of `calls` calls in the child; NaN when it does not answer.
    double Batch(long calls) {
        if (to == nullptr || from == nullptr)
            return NAN;
        std::fprintf(to, "%ld\n", calls);
        std::fflush(to);
        char line[64];
        if (std::fgets(line, sizeof line, from) == nullptr)
            return NAN;
        return std::strtod(line, nullptr);
    }
};

// Calls per second here over calls per second in VORBIX32's child, paired batches (the child's
// batches are shorter: each of its calls reads a file).
double AlternatingOverOneSlot(Child* child, int pairs, long calls, long childCalls) {
    std::vector<double> ratios;
    for (int p = 0; p < pairs; ++p) {
        double here;
        double there;
        if (p % 2 == 0) {
            here = AlternatingBatch(calls);
            there = child->Batch(childCalls);
        } else {
            there = child->Batch(childCalls);
            here = AlternatingBatch(calls);
        }
        ratios.push_back((there / childCalls) / (here / calls));
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    return ratios[ratios.size() / 2];
}

void BM_VorbixCallThreaded(benchmark::State& state) {
    Setup& s = TheSetup();
    s.Call(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Call(0));
}
BENCHMARK(BM_VorbixCallThreaded);

void BM_AlternatingThreaded(benchmark::State& state) {
    Setup& s = TheSetup();
    int model = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.Call(model));
        model ^= 1;
    }
}
BENCHMARK(BM_AlternatingThreaded);

#endif

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0)
        return Serve();
#ifdef VORBIX_THREADED_CACHE
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Setup& s = TheSetup();

    // The second thread gives back what it holds of the cache before it ends.
    auto twoOverOne = [](auto work) {
        return TwoThreadsOverOne(41, 40000, work, [] { ReleaseThreadState(); });
    };
    const double entry = twoOverOne([&s](long calls) {
        for (long c = 0; c < calls; ++c)
            benchmark::DoNotOptimize(s.Call(0));
    });
    const double lease = twoOverOne([&s](long calls) {
        for (long c = 0; c < calls; ++c)
            benchmark::DoNotOptimize(s.LeaseCall(0));
    });
    // The machine's own ceiling at the moment: each thread its own network, nothing shared.
    CNeural* own[2] = {LoadNet((s.dir + "alfa.enn").c_str()),
                       LoadNet((s.dir + "alfa.enn").c_str())};
    std::atomic<int> next{0};
    const double ceiling = twoOverOne([&own, &next](long calls) {
        thread_local CNeural* net = own[next++ % 2];
        for (long c = 0; c < calls; ++c) {
            net->Compute();
            benchmark::DoNotOptimize(net->outputs[0]);
        }
    });
    delete own[0];
    delete own[1];
    std::printf("Vorbix throughput, 2 threads / 1 thread: %.3f through the entry point (its static "
                "result shared), %.3f through lease and scratch (target >= 1.8); bare passes on "
                "two networks, the machine's ceiling now: %.3f (medians of 41 paired batches)\n",
                entry, lease, ceiling);

    CNeural* bare = LoadNet((s.dir + "alfa.enn").c_str());
    s.Call(0);
    const double overBare = MedianPairedRatio(
        1001,
        [&s](int) {
            for (int i = 0; i < 200; ++i)
                benchmark::DoNotOptimize(s.Call(0));
        },
        [bare](int) {
            for (int i = 0; i < 200; ++i) {
                bare->Compute();
                benchmark::DoNotOptimize(bare->outputs[0]);
            }
        });
    delete bare;
    std::printf("Vorbix call (threaded cache) / bare forward pass: %.3f (median of 1001 paired "
                "batches)\n",
                overBare);

    const std::string self = argv[0];
    Child child(self.substr(0, self.size()) + "32");
    const double alternating = AlternatingOverOneSlot(&child, 21, 20000, 200);
    std::printf("Two models alternating, calls/s threaded cache / one slot: %.1f (target >= 50; "
                "median of 21 paired batches)\n",
                alternating);
    ReleaseThreadState();
    return std::isfinite(alternating) ? 0 : 1;
#else
    std::printf("cache_bench32 serves VORBIX32's batches to cache_bench: run cache_bench\n");
    (void)argc;
    (void)argv;
    return 0;
#endif
}
