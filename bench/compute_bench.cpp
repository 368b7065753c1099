// The forward pass against FANN's fann_run on the same weights, for a few network shapes.
// Prints both times per shape, then "ratio <shape>: <ours/FANN>", measured in alternating
// batches (the median of 501 pairs). Then the machine's limits: the register-only multiply-add
// rate, the streaming limit per shape (its weights streamed as floats, widened, multiplied and
// added as fast as the machine can) and the pass's time per weight over each ("limit ratio"),
// and the batch pass per row over the single pass.
// Before timing, both must give the same outputs to within single-precision rounding.
//
//   compute_bench [benchmark flags]       time both and print the ratios
//   compute_bench --ratios SHAPE          only the ratios of one shape against FANN, on the
//       active path and then on every narrower one (seconds instead of a minute and more)
//   compute_bench --calls N [shape [fann|batch]]  only run N passes of ours (or FANN's, or ours
//       32 rows at a time), e.g.
//       valgrind --tool=callgrind --toggle-collect='CNeural::Compute()' compute_bench --calls
//       100000 28-20-1
#include <benchmark/benchmark.h>
#include <floatfann.h>

// GCC 12's AVX-512 intrinsics start some results from a deliberately undefined register, which
// its own warnings then report once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/paired_ratio.h"
#include "model/net_arrays.h"
#include "model/neural.h"
#include "model/packed/batch_pass.h"
#include "model/packed/packed_pass.h"
#include "model/packed/vector_path.h"
#include "tests/support/random.h"

namespace {

struct Shape {
    int nin;
    int nhid;
    int nout;
};

const Shape kShapes[] = {{4, 3, 1},      {28, 20, 1},     {28, 100, 1},
                         {200, 200, 10}, {1000, 1000, 1}, {4000, 4000, 1}};

std::string ShapeName(const Shape& s) {
    return std::to_string(s.nin) + "-" + std::to_string(s.nhid) + "-" + std::to_string(s.nout);
}

// Deterministic weights of a trained network's size: uniform in +-2/sqrt(fan-in).
float Uniform(Lcg64* r, double scale) {
    return static_cast<float>((r->Unit() * 2.0 - 1.0) * scale);
}

// The same network twice: ours (with its packed layout) and FANN's.
struct NetPair {
    Shape shape;
    CNeural* ours;
    struct fann* theirs;
    std::vector<float> inputs;
};

CNeural* MakeOurs(const Shape& s) {
    CNeural* net = CreateEmptyNet();
    if (net == nullptr)
        return nullptr;
    if (!AllocNetArrays(net, s.nin, s.nhid, s.nout, kNetArraysForward)) {
        delete net;
        return nullptr;
    }
    return net;
}

// FANN numbers its neurons layer by layer, each layer followed by its bias neuron (value 1).
void CopyWeightsToFann(const CNeural* net, struct fann* ann) {
    const unsigned total = fann_get_total_connections(ann);
    std::vector<fann_connection> connections(total);
    fann_get_connection_array(ann, connections.data());
    const unsigned firstHidden = static_cast<unsigned>(net->nin) + 1;
    const unsigned firstOutput = firstHidden + static_cast<unsigned>(net->nhid) + 1;
    for (fann_connection& c : connections) {
        if (c.to_neuron < firstOutput) {
            const int h = static_cast<int>(c.to_neuron - firstHidden);
            const int i = static_cast<int>(c.from_neuron);
            c.weight = i == net->nin ? net->hidbias[h] : net->w_ih[h][i];
        } else {
            const int o = static_cast<int>(c.to_neuron - firstOutput);
            const int h = static_cast<int>(c.from_neuron - firstHidden);
            c.weight = h == net->nhid ? net->outbias[o] : net->w_ho[o][h];
        }
    }
    // fann_set_weight_array searches every connection for each weight (quadratic: minutes for
    // 200-200-10); the connection array lists the weights in their storage order, so write them
    // directly. The output check below would catch a mismatch.
    for (unsigned j = 0; j < total; ++j)
        ann->weights[j] = connections[j].weight;
}

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "compute_bench: %s\n", message.c_str());
    std::exit(1);
}

NetPair MakePair(const Shape& s) {
    NetPair pair = {s, MakeOurs(s), nullptr, {}};
    if (pair.ours == nullptr)
        Fail("cannot create network " + ShapeName(s));
    Lcg64 r = {0x5eed0000u + static_cast<uint64_t>(s.nin * 1000 + s.nhid)};
    const double hiddenScale = 2.0 / std::sqrt(static_cast<double>(s.nin));
    const double outputScale = 2.0 / std::sqrt(static_cast<double>(s.nhid));
    for (int h = 0; h < s.nhid; ++h) {
        pair.ours->hidbias[h] = Uniform(&r, hiddenScale);
        for (int i = 0; i < s.nin; ++i)
            pair.ours->w_ih[h][i] = Uniform(&r, hiddenScale);
    }
    for (int o = 0; o < s.nout; ++o) {
        pair.ours->outbias[o] = Uniform(&r, outputScale);
        for (int h = 0; h < s.nhid; ++h)
            pair.ours->w_ho[o][h] = Uniform(&r, outputScale);
    }
    for (int i = 0; i < s.nin; ++i)
        pair.inputs.push_back(Uniform(&r, 1.0));
    std::copy(pair.inputs.begin(), pair.inputs.end(), pair.ours->inputs);
    BuildPackedCopies(pair.ours);
    if (pair.ours->layout == nullptr)
        Fail("cannot build the packed layout for " + ShapeName(s));

    pair.theirs = fann_create_standard(3, s.nin, s.nhid, s.nout);
    if (pair.theirs == nullptr)
        Fail("fann_create_standard failed for " + ShapeName(s));
    // FANN's sigmoid is 1/(1 + e^(-2*steepness*sum)): steepness 0.5 is the same logistic.
    fann_set_activation_function_hidden(pair.theirs, FANN_SIGMOID);
    fann_set_activation_function_output(pair.theirs, FANN_SIGMOID);
    fann_set_activation_steepness_hidden(pair.theirs, 0.5f);
    fann_set_activation_steepness_output(pair.theirs, 0.5f);
    CopyWeightsToFann(pair.ours, pair.theirs);
    return pair;
}

// FANN sums in single precision, we in double: the results agree to a few float roundings.
void CheckSameOutputs(NetPair* pair) {
    pair->ours->Compute();
    const fann_type* theirs = fann_run(pair->theirs, pair->inputs.data());
    for (int o = 0; o < pair->shape.nout; ++o) {
        const double ours = pair->ours->outputs[o];
        const double difference = std::fabs(ours - theirs[o]);
        if (!(difference <= 1e-5)) {
            char text[160];
            std::snprintf(text, sizeof text, "shape %s output %d: ours %.9g, FANN %.9g",
                          ShapeName(pair->shape).c_str(), o, ours, static_cast<double>(theirs[o]));
            Fail(std::string("outputs differ, the comparison would be meaningless: ") + text);
        }
    }
}

// Rows per batch pass in the batch comparison and the batch profile (what `vorbix score` gathers).
constexpr int kBatchRowsCompared = 32;

int RunCallsOnly(std::vector<NetPair>& pairs, long calls, const std::string& shape, bool fann,
                 bool batch) {
    for (NetPair& pair : pairs) {
        if (ShapeName(pair.shape) != shape)
            continue;
        const Shape& s = pair.shape;
        BatchWork* work =
            batch ? CreateBatchWork(s.nin, s.nhid, s.nout, kBatchRowsCompared) : nullptr;
        std::vector<float> rows(static_cast<std::size_t>(kBatchRowsCompared) * s.nin, 0.25f);
        std::vector<float> outputs(static_cast<std::size_t>(kBatchRowsCompared) * s.nout);
        for (long c = 0; c < calls; ++c) {
            if (work != nullptr) {
                if (c % kBatchRowsCompared == 0)
                    RunBatchPass(pair.ours, work, rows.data(), outputs.data(), kBatchRowsCompared);
                benchmark::DoNotOptimize(outputs[0]);
            } else if (fann) {
                benchmark::DoNotOptimize(fann_run(pair.theirs, pair.inputs.data())[0]);
            } else {
                pair.ours->Compute();
                benchmark::DoNotOptimize(pair.ours->outputs[0]);
            }
        }
        FreeBatchWork(work);
        std::printf("%ld passes of %s (%s)\n", calls, shape.c_str(),
                    fann    ? "FANN"
                    : batch ? "ours, 32 rows at once"
                            : "ours");
        return 0;
    }
    Fail("unknown shape " + shape);
}

// Passes per timed batch: about 20 us.
int BatchOf(const Shape& s) {
    return std::max(1, 20000 / (s.nin * s.nhid + 50));
}

// ours/FANN over batches of about 20 us, paired (see paired_ratio.h).
double PairedRatio(NetPair* pair, int pairs) {
    const int batch = BatchOf(pair->shape);
    auto ours = [&](int) {
        for (int i = 0; i < batch; ++i) {
            pair->ours->Compute();
            benchmark::DoNotOptimize(pair->ours->outputs[0]);
        }
    };
    auto theirs = [&](int) {
        for (int i = 0; i < batch; ++i)
            benchmark::DoNotOptimize(fann_run(pair->theirs, pair->inputs.data())[0]);
    };
    return MedianPairedRatio(pairs, ours, theirs);
}

// The machine's limit for the pass's arithmetic at the widest path's width: independent
// multiply-then-add pairs on registers only (twelve accumulators, no memory, no fused
// multiply-add), `rounds` times. Returns a value to keep the work.
constexpr int kLimitAccumulators = 12;

__attribute__((target("avx512f"))) double LimitRoundsAvx512(long rounds, double seed) {
    __m512d acc[kLimitAccumulators];
    for (int k = 0; k < kLimitAccumulators; ++k)
        acc[k] = _mm512_set1_pd(seed * k);
    __m512d w = _mm512_set1_pd(seed);
    const __m512d x = _mm512_set1_pd(1.0 - seed);
    for (long r = 0; r < rounds; ++r) {
        __asm__("" : "+v"(w)); // one operand opaque per round, so nothing is hoisted
#pragma GCC unroll 12
        for (int k = 0; k < kLimitAccumulators; ++k)
            acc[k] = _mm512_add_pd(acc[k], _mm512_mul_pd(w, x));
    }
    __m512d total = acc[0];
    for (int k = 1; k < kLimitAccumulators; ++k)
        total = _mm512_add_pd(total, acc[k]);
    return _mm512_reduce_add_pd(total);
}

__attribute__((target("avx2"))) double LimitRoundsAvx2(long rounds, double seed) {
    __m256d acc[kLimitAccumulators];
    for (int k = 0; k < kLimitAccumulators; ++k)
        acc[k] = _mm256_set1_pd(seed * k);
    __m256d w = _mm256_set1_pd(seed);
    const __m256d x = _mm256_set1_pd(1.0 - seed);
    for (long r = 0; r < rounds; ++r) {
        __asm__("" : "+x"(w));
#pragma GCC unroll 12
        for (int k = 0; k < kLimitAccumulators; ++k)
            acc[k] = _mm256_add_pd(acc[k], _mm256_mul_pd(w, x));
    }
    __m256d total = acc[0];
    for (int k = 1; k < kLimitAccumulators; ++k)
        total = _mm256_add_pd(total, acc[k]);
    double lanes[4];
    _mm256_storeu_pd(lanes, total);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

double LimitRoundsSse2(long rounds, double seed) {
    __m128d acc[kLimitAccumulators];
    for (int k = 0; k < kLimitAccumulators; ++k)
        acc[k] = _mm_set1_pd(seed * k);
    __m128d w = _mm_set1_pd(seed);
    const __m128d x = _mm_set1_pd(1.0 - seed);
    for (long r = 0; r < rounds; ++r) {
        __asm__("" : "+x"(w));
#pragma GCC unroll 12
        for (int k = 0; k < kLimitAccumulators; ++k)
            acc[k] = _mm_add_pd(acc[k], _mm_mul_pd(w, x));
    }
    __m128d total = acc[0];
    for (int k = 1; k < kLimitAccumulators; ++k)
        total = _mm_add_pd(total, acc[k]);
    return _mm_cvtsd_f64(_mm_add_pd(total, _mm_unpackhi_pd(total, total)));
}

int LanesOf(VectorPath path) {
    return path == VectorPath::kAvx512 ? 8 : path == VectorPath::kAvx2 ? 4 : 2;
}

// `weights` multiply-adds at the limit of `path`.
double LimitWeights(VectorPath path, long weights) {
    const long rounds = std::max(1L, weights / (kLimitAccumulators * LanesOf(path)));
    switch (path) {
    case VectorPath::kAvx512:
        return LimitRoundsAvx512(rounds, 0.5);
    case VectorPath::kAvx2:
        return LimitRoundsAvx2(rounds, 0.5);
    default:
        return LimitRoundsSse2(rounds, 0.5);
    }
}

long WeightsOf(const Shape& s) {
    return static_cast<long>(s.nin) * s.nhid + static_cast<long>(s.nhid) * s.nout;
}

// ours / limit: how many times the limit's time the pass takes for its weights.
double RatioToLimit(NetPair* pair, VectorPath path, int pairs) {
    const int batch = BatchOf(pair->shape);
    auto ours = [&](int) {
        for (int i = 0; i < batch; ++i) {
            pair->ours->Compute();
            benchmark::DoNotOptimize(pair->ours->outputs[0]);
        }
    };
    auto limit = [&](int) {
        benchmark::DoNotOptimize(LimitWeights(path, batch * WeightsOf(pair->shape)));
    };
    return MedianPairedRatio(pairs, ours, limit);
}

// Multiply-adds per second at the limit of `path` (the best of five runs of about 50 ms).
double LimitPerSecond(VectorPath path) {
    const long weights = 2000000000L / 8;
    double best = 0.0;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(LimitWeights(path, weights));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, weights / seconds);
    }
    return best;
}

// The machine's limit for the pass's work as it meets each weight: a float array of the shape's
// weight count, 64-byte aligned (so it lives where the layout's weights live: L1, L2, L3 or
// memory), streamed front to back `passes` times; each float is widened to double in registers,
// multiplied by a double held in a register and added into one of several independent sums (a
// multiply, then an add: no fused multiply-add). Unrolled, aligned loads, enough sums to hide the
// adds' latency: the fastest way through the weights at the path's width.
struct StreamWeights {
    float* floats; // 64-byte aligned
    long count;
};

constexpr int kStreamAccumulators = 8;

// The floats past the last full vector (fewer than a vector's), one at a time.
double StreamRest(const float* w, long from, long count, double x) {
    double sum = 0.0;
    for (long i = from; i < count; ++i)
        sum += static_cast<double>(w[i]) * x;
    return sum;
}

__attribute__((target("avx512f"))) double StreamAvx512(const StreamWeights& s, int passes,
                                                       double seed) {
    constexpr long kBlock = 8L * kStreamAccumulators;
    const long blocks = s.count / kBlock * kBlock;
    __m512d acc[kStreamAccumulators];
    for (int k = 0; k < kStreamAccumulators; ++k)
        acc[k] = _mm512_setzero_pd();
    __m512d x = _mm512_set1_pd(seed);
    for (int p = 0; p < passes; ++p) {
        __asm__("" : "+v"(x)); // opaque per pass, so no product is kept from the pass before
        const float* w = s.floats;
        for (long i = 0; i < blocks; i += kBlock) {
#pragma GCC unroll 8
            for (int k = 0; k < kStreamAccumulators; ++k) {
                const __m512d wide = _mm512_cvtps_pd(_mm256_load_ps(w + i + 8 * k));
                acc[k] = _mm512_add_pd(acc[k], _mm512_mul_pd(wide, x));
            }
        }
        // The rest (under a block) sixteen floats at a time, the last ones through a mask.
        for (long i = blocks; i < s.count; i += 16) {
            const long left = s.count - i;
            const __mmask16 mask =
                left >= 16 ? __mmask16(0xffff) : static_cast<__mmask16>((1u << left) - 1);
            const __m512 sixteen = _mm512_maskz_load_ps(mask, w + i);
            const __m512d low = _mm512_cvtps_pd(_mm512_castps512_ps256(sixteen));
            const __m512d high = _mm512_cvtps_pd(
                _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(sixteen), 1)));
            acc[0] = _mm512_add_pd(acc[0], _mm512_mul_pd(low, x));
            acc[1] = _mm512_add_pd(acc[1], _mm512_mul_pd(high, x));
        }
    }
    __m512d total = acc[0];
    for (int k = 1; k < kStreamAccumulators; ++k)
        total = _mm512_add_pd(total, acc[k]);
    return _mm512_reduce_add_pd(total);
}

__attribute__((target("avx2"))) double StreamAvx2(const StreamWeights& s, int passes, double seed) {
    constexpr long kBlock = 4L * kStreamAccumulators;
    const long blocks = s.count / kBlock * kBlock;
    const long vectors = s.count / 4 * 4;
    __m256d acc[kStreamAccumulators];
    for (int k = 0; k < kStreamAccumulators; ++k)
        acc[k] = _mm256_setzero_pd();
    double rest = 0.0;
    __m256d x = _mm256_set1_pd(seed);
    for (int p = 0; p < passes; ++p) {
        __asm__("" : "+x"(x));
        const float* w = s.floats;
        for (long i = 0; i < blocks; i += kBlock) {
#pragma GCC unroll 8
            for (int k = 0; k < kStreamAccumulators; ++k) {
                const __m256d wide = _mm256_cvtps_pd(_mm_load_ps(w + i + 4 * k));
                acc[k] = _mm256_add_pd(acc[k], _mm256_mul_pd(wide, x));
            }
        }
        for (long i = blocks; i < vectors; i += 4) {
            const __m256d wide = _mm256_cvtps_pd(_mm_load_ps(w + i));
            acc[0] = _mm256_add_pd(acc[0], _mm256_mul_pd(wide, x));
        }
        rest += StreamRest(w, vectors, s.count, seed);
    }
    __m256d total = acc[0];
    for (int k = 1; k < kStreamAccumulators; ++k)
        total = _mm256_add_pd(total, acc[k]);
    double lanes[4];
    _mm256_storeu_pd(lanes, total);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + rest;
}

// SSE2 widens two floats at a time: four are loaded, the upper two moved down for the second.
double StreamSse2(const StreamWeights& s, int passes, double seed) {
    constexpr long kBlock = 2L * kStreamAccumulators;
    const long blocks = s.count / kBlock * kBlock;
    __m128d acc[kStreamAccumulators];
    for (int k = 0; k < kStreamAccumulators; ++k)
        acc[k] = _mm_setzero_pd();
    double rest = 0.0;
    __m128d x = _mm_set1_pd(seed);
    for (int p = 0; p < passes; ++p) {
        __asm__("" : "+x"(x));
        const float* w = s.floats;
        for (long i = 0; i < blocks; i += kBlock) {
#pragma GCC unroll 4
            for (int k = 0; k < kStreamAccumulators; k += 2) {
                const __m128 four = _mm_load_ps(w + i + 2 * k);
                const __m128d low = _mm_cvtps_pd(four);
                const __m128d high = _mm_cvtps_pd(_mm_movehl_ps(four, four));
                acc[k] = _mm_add_pd(acc[k], _mm_mul_pd(low, x));
                acc[k + 1] = _mm_add_pd(acc[k + 1], _mm_mul_pd(high, x));
            }
        }
        const long pairs = s.count / 2 * 2;
        for (long i = blocks; i < pairs; i += 2) {
            const __m128 two =
                _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(w + i));
            acc[0] = _mm_add_pd(acc[0], _mm_mul_pd(_mm_cvtps_pd(two), x));
        }
        rest += StreamRest(w, pairs, s.count, seed);
    }
    __m128d total = acc[0];
    for (int k = 1; k < kStreamAccumulators; ++k)
        total = _mm_add_pd(total, acc[k]);
    return _mm_cvtsd_f64(_mm_add_pd(total, _mm_unpackhi_pd(total, total))) + rest;
}

// `passes` passes over the weights at the streaming limit of `path`.
double StreamPasses(VectorPath path, const StreamWeights& s, int passes) {
    switch (path) {
    case VectorPath::kAvx512:
        return StreamAvx512(s, passes, 0.5);
    case VectorPath::kAvx2:
        return StreamAvx2(s, passes, 0.5);
    default:
        return StreamSse2(s, passes, 0.5);
    }
}

// The network's weights (input to hidden, then hidden to output) copied into a fresh aligned
// array for the streaming limit: the same bytes as the layout's weights, apart from its padding.
StreamWeights MakeStreamWeights(const CNeural* net) {
    const long count = WeightsOf({net->nin, net->nhid, net->nout});
    auto* floats = static_cast<float*>(_mm_malloc(static_cast<std::size_t>(count) * 4 + 64, 64));
    if (floats == nullptr)
        Fail("cannot allocate the streaming limit's weights");
    long k = 0;
    for (int h = 0; h < net->nhid; ++h) {
        for (int i = 0; i < net->nin; ++i)
            floats[k++] = net->w_ih[h][i];
    }
    for (int o = 0; o < net->nout; ++o) {
        for (int h = 0; h < net->nhid; ++h)
            floats[k++] = net->w_ho[o][h];
    }
    return {floats, count};
}

// ours / the streaming limit: the pass's time over that of streaming its weights as fast as the
// machine can, both over a batch of passes.
double RatioToStream(NetPair* pair, VectorPath path, const StreamWeights& s, int pairs) {
    const int batch = BatchOf(pair->shape);
    auto ours = [&](int) {
        for (int i = 0; i < batch; ++i) {
            pair->ours->Compute();
            benchmark::DoNotOptimize(pair->ours->outputs[0]);
        }
    };
    auto limit = [&](int) { benchmark::DoNotOptimize(StreamPasses(path, s, batch)); };
    return MedianPairedRatio(pairs, ours, limit);
}

// Weights per second at the streaming limit of `path` (the best of twenty runs of about 100
// million weights; the array's first pass, which may bring it in from further out, untimed).
double StreamPerSecond(VectorPath path, const StreamWeights& s) {
    const int passes = static_cast<int>(std::max(1L, 100000000L / s.count));
    benchmark::DoNotOptimize(StreamPasses(path, s, 1));
    double best = 0.0;
    for (int run = 0; run < 20; ++run) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(StreamPasses(path, s, passes));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, static_cast<double>(passes) * s.count / seconds);
    }
    return best;
}

// Batch pass / single pass, per row, over the same rows (the pair's inputs, slightly varied).
double BatchRatio(NetPair* pair, int pairs) {
    const Shape& s = pair->shape;
    BatchWork* work = CreateBatchWork(s.nin, s.nhid, s.nout, kBatchRowsCompared);
    if (work == nullptr)
        Fail("cannot create the batch work areas");
    std::vector<float> rows(static_cast<std::size_t>(kBatchRowsCompared) * s.nin);
    for (std::size_t k = 0; k < rows.size(); ++k)
        rows[k] = pair->inputs[k % s.nin] * (1.0f + 0.01f * static_cast<float>(k / s.nin));
    std::vector<float> outputs(static_cast<std::size_t>(kBatchRowsCompared) * s.nout);
    const int batches = std::max(1, BatchOf(s) / kBatchRowsCompared);
    auto batch = [&](int) {
        for (int b = 0; b < batches; ++b) {
            RunBatchPass(pair->ours, work, rows.data(), outputs.data(), kBatchRowsCompared);
            benchmark::DoNotOptimize(outputs[0]);
        }
    };
    auto single = [&](int) {
        for (int b = 0; b < batches; ++b) {
            for (int r = 0; r < kBatchRowsCompared; ++r) {
                std::copy(rows.begin() + r * s.nin, rows.begin() + (r + 1) * s.nin,
                          pair->ours->inputs);
                pair->ours->Compute();
                benchmark::DoNotOptimize(pair->ours->outputs[0]);
            }
        }
    };
    const double ratio = MedianPairedRatio(pairs, batch, single);
    FreeBatchWork(work);
    std::copy(pair->inputs.begin(), pair->inputs.end(), pair->ours->inputs);
    return ratio;
}

// The ratios against FANN on every supported path, active first, as the full run prints them.
void PrintRatios(std::vector<NetPair>& pairs) {
    const VectorPath active = ActiveVectorPath();
    std::printf("vector path: %s (widest supported: %s)\n", VectorPathName(active),
                VectorPathName(WidestVectorPath()));
    for (NetPair& pair : pairs)
        std::printf("ratio %s: %.2f\n", ShapeName(pair.shape).c_str(), PairedRatio(&pair, 501));
    // Every narrower path against FANN as well, then the active path again.
    for (VectorPath path : SupportedVectorPaths()) {
        if (path == active)
            continue;
        ForceVectorPath(path);
        for (NetPair& pair : pairs) {
            std::printf("ratio %s [%s]: %.2f\n", ShapeName(pair.shape).c_str(),
                        VectorPathName(path), PairedRatio(&pair, 201));
        }
    }
    ForceVectorPath(active);
}

} // namespace

int main(int argc, char** argv) {
    const bool callsOnly = argc >= 3 && std::strcmp(argv[1], "--calls") == 0;
    const bool ratiosOnly = argc == 3 && std::strcmp(argv[1], "--ratios") == 0;
    std::string onlyShape; // a profile or a quick ratio sees only its own shape
    if (callsOnly)
        onlyShape = argc >= 4 ? argv[3] : "28-20-1";
    else if (ratiosOnly)
        onlyShape = argv[2];
    std::vector<NetPair> pairs;
    for (const Shape& s : kShapes) {
        if (onlyShape.empty() || ShapeName(s) == onlyShape)
            pairs.push_back(MakePair(s));
    }
    if (pairs.empty())
        Fail("unknown shape " + onlyShape);
    for (NetPair& pair : pairs)
        CheckSameOutputs(&pair);

    if (callsOnly) {
        const bool fann = argc >= 5 && std::strcmp(argv[4], "fann") == 0;
        const bool batch = argc >= 5 && std::strcmp(argv[4], "batch") == 0;
        return RunCallsOnly(pairs, std::atol(argv[2]), onlyShape, fann, batch);
    }
    if (ratiosOnly) {
        PrintRatios(pairs);
        for (NetPair& pair : pairs) {
            delete pair.ours;
            fann_destroy(pair.theirs);
        }
        return 0;
    }

    for (NetPair& pair : pairs) {
        const std::string name = ShapeName(pair.shape);
        NetPair* p = &pair;
        benchmark::RegisterBenchmark(("ours/" + name).c_str(), [p](benchmark::State& state) {
            for (auto _ : state) {
                p->ours->Compute();
                benchmark::DoNotOptimize(p->ours->outputs[0]);
            }
        });
        benchmark::RegisterBenchmark(("fann/" + name).c_str(), [p](benchmark::State& state) {
            for (auto _ : state) {
                fann_type* out = fann_run(p->theirs, p->inputs.data());
                benchmark::DoNotOptimize(out[0]);
            }
        });
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    PrintRatios(pairs);
    const VectorPath active = ActiveVectorPath();
    std::printf("limit [%s]: %.2f G multiply-adds/s (registers only, %d independent sums)\n",
                VectorPathName(active), LimitPerSecond(active) * 1e-9, kLimitAccumulators);
    std::vector<StreamWeights> streams;
    for (NetPair& pair : pairs) {
        streams.push_back(MakeStreamWeights(pair.ours));
        const StreamWeights& s = streams.back();
        std::printf("streaming limit %s [%s]: %.2f G weights/s (%ld floats streamed, widened, "
                    "times a register, %d independent sums)\n",
                    ShapeName(pair.shape).c_str(), VectorPathName(active),
                    StreamPerSecond(active, s) * 1e-9, s.count, kStreamAccumulators);
    }
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        NetPair* pair = &pairs[k];
        const double streaming = RatioToStream(pair, active, streams[k], 501);
        const double registers = RatioToLimit(pair, active, 501);
        std::printf("limit ratio %s: %.2f (time per weight / the streaming limit's; registers "
                    "only: %.2f)\n",
                    ShapeName(pair->shape).c_str(), streaming, registers);
    }
    for (StreamWeights& s : streams)
        _mm_free(s.floats);
    for (NetPair& pair : pairs) {
        std::printf("batch ratio %s: %.2f (per row, %d rows at once / one at a time)\n",
                    ShapeName(pair.shape).c_str(), BatchRatio(&pair, 501), kBatchRowsCompared);
    }
    for (NetPair& pair : pairs) {
        delete pair.ours;
        fann_destroy(pair.theirs);
    }
    return 0;
}
