// One Vorbix call as Excel makes it (tracing off, network cached, 28 numbers, a 28-20-1 network)
// against the bare forward pass of the same network, in the same run; prints both times and the
// ratio, measured in alternating batches. Also
// counts the files opened per call, with tracing off and on: tracing off must cost no file
// access.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "addin/cache/trace_flag.h"
#include "addin/functions/entry_points.h"
#include "bench/bench_model.h"
#include "bench/paired_ratio.h"
#include "excel/xloper.h"
#include "import/load_net.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/temp_files.h"
#include "trace/paths.h"

// Every fopen of the process is counted (this definition takes the place of the C library's;
// the call is passed on to it).
static long fopenCount = 0;
extern "C" FILE* fopen(const char* path, const char* mode) {
    using Fopen = FILE* (*)(const char*, const char*);
    static Fopen real = reinterpret_cast<Fopen>(dlsym(RTLD_NEXT, "fopen"));
    ++fopenCount;
    return real(path, mode);
}

// Vorbix with direct numbers never calls Excel; any call would be a fault of the bench.
extern "C" int Excel4v(int, XLOPER*, int, XLOPER**) {
    std::fprintf(stderr, "vorbix_bench: unexpected call into Excel\n");
    std::abort();
}

namespace {

constexpr int kInputs = kBenchModelInputs;

struct Setup {
    std::string dir;
    unsigned char name[5] = {4, 'b', 'e', 'n', 'c'};
    XLOPER model{};
    XLOPER numbers[kInputs]{};
    CNeural* bare = nullptr;

    Setup() {
        dir = MakeTempDir("bench");
        WriteFile(dir + "benc.enn", BenchModelText());
        SetModelDirectory(dir.c_str());
        SetLogFilePath((dir + "vorbix.log").c_str());
        LibraryAttach();
        model.xltype = xltypeStr;
        model.val.str = name;
        for (int i = 0; i < kInputs; ++i) {
            numbers[i].xltype = xltypeNum;
            numbers[i].val.num = 40.0 + i * 0.37;
        }
        bare = LoadNet((dir + "benc.enn").c_str());
        for (int i = 0; i < kInputs; ++i)
            bare->inputs[i] = static_cast<float>(0.1 * i - 1.0);
    }

    XLOPER* Call() {
        XLOPER* n = numbers;
        return Vorbix(&model, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8], &n[9],
                      &n[10], &n[11], &n[12], &n[13], &n[14], &n[15], &n[16], &n[17], &n[18],
                      &n[19], &n[20], &n[21], &n[22], &n[23], &n[24], &n[25], &n[26], &n[27]);
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void BM_VorbixCall(benchmark::State& state) {
    Setup& s = TheSetup();
    iTrace = 0;
    s.Call(); // loads the network into the cache
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Call());
}
BENCHMARK(BM_VorbixCall);

void BM_BareForwardPass(benchmark::State& state) {
    CNeural* net = TheSetup().bare;
    for (auto _ : state) {
        net->Compute();
        benchmark::DoNotOptimize(net->outputs[0]);
    }
}
BENCHMARK(BM_BareForwardPass);

// Vorbix calls / bare passes over batches of 200, paired (see paired_ratio.h).
double PairedRatio(int pairs, int batch) {
    Setup& s = TheSetup();
    iTrace = 0;
    s.Call();
    CNeural* net = s.bare;
    auto calls = [&](int) {
        for (int i = 0; i < batch; ++i)
            benchmark::DoNotOptimize(s.Call());
    };
    auto passes = [&](int) {
        for (int i = 0; i < batch; ++i) {
            net->Compute();
            benchmark::DoNotOptimize(net->outputs[0]);
        }
    };
    return MedianPairedRatio(pairs, calls, passes);
}

long FilesOpenedPerCall(int trace, int calls) {
    Setup& s = TheSetup();
    iTrace = trace;
    s.Call();
    const long before = fopenCount;
    for (int i = 0; i < calls; ++i)
        s.Call();
    iTrace = 0;
    return (fopenCount - before) / calls;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("Vorbix call / bare forward pass: %.3f (target <= 1.3; median of 1001 paired "
                "batches)\n",
                PairedRatio(1001, 200));
    const long off = FilesOpenedPerCall(0, 1000);
    const long on = FilesOpenedPerCall(1, 10);
    std::printf("Files opened per call: tracing off %ld, tracing on %ld\n", off, on);
    const XLOPER* result = TheSetup().Call();
    std::printf("Result: %.9g\n",
                result != nullptr && result->xltype == xltypeNum ? result->val.num : NAN);
    delete TheSetup().bare;
    return off == 0 ? 0 : 1;
}
