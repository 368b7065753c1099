// The forward pass against FANN's fann_run on the same weights, for a few network shapes.
// Prints both times per shape, then "ratio <shape>: <ours/FANN>", measured in alternating
// batches (the median of 501 pairs).
// Before timing, both must give the same outputs to within single-precision rounding.
//
//   compute_bench [benchmark flags]       time both and print the ratios
//   compute_bench --calls N [shape [fann]]  only run N passes of ours (or FANN's), e.g.
//       valgrind --tool=callgrind --toggle-collect='CNeural::Compute()' compute_bench --calls
//       100000 28-20-1
#include <benchmark/benchmark.h>
#include <floatfann.h>

#include <algorithm>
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
#include "model/packed/packed_pass.h"
#include "tests/support/random.h"

namespace {

struct Shape {
    int nin;
    int nhid;
    int nout;
};

const Shape kShapes[] = {{4, 3, 1}, {28, 20, 1}, {28, 100, 1}, {200, 200, 10}};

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

int RunCallsOnly(std::vector<NetPair>& pairs, long calls, const std::string& shape, bool fann) {
    for (NetPair& pair : pairs) {
        if (ShapeName(pair.shape) != shape)
            continue;
        for (long c = 0; c < calls; ++c) {
            if (fann) {
                benchmark::DoNotOptimize(fann_run(pair.theirs, pair.inputs.data())[0]);
            } else {
                pair.ours->Compute();
                benchmark::DoNotOptimize(pair.ours->outputs[0]);
            }
        }
        std::printf("%ld passes of %s (%s)\n", calls, shape.c_str(), fann ? "FANN" : "ours");
        return 0;
    }
    Fail("unknown shape " + shape);
}

// ours/FANN over batches of about 20 us, paired (see paired_ratio.h).
double PairedRatio(NetPair* pair, int pairs) {
    const int batch = std::max(1, 20000 / (pair->shape.nin * pair->shape.nhid + 50));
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

} // namespace

int main(int argc, char** argv) {
    std::vector<NetPair> pairs;
    for (const Shape& s : kShapes)
        pairs.push_back(MakePair(s));
    for (NetPair& pair : pairs)
        CheckSameOutputs(&pair);

    if (argc >= 3 && std::strcmp(argv[1], "--calls") == 0) {
        const bool fann = argc >= 5 && std::strcmp(argv[4], "fann") == 0;
        return RunCallsOnly(pairs, std::atol(argv[2]), argc >= 4 ? argv[3] : "28-20-1", fann);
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

    for (NetPair& pair : pairs)
        std::printf("ratio %s: %.2f\n", ShapeName(pair.shape).c_str(), PairedRatio(&pair, 501));
    for (NetPair& pair : pairs) {
        delete pair.ours;
        fann_destroy(pair.theirs);
    }
    return 0;
}
