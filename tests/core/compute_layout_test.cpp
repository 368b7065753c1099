// The packed forward pass gives the plain pass's bits for every shape, option and weight range,
// reads the options at call time, and fails safely when it cannot be built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "model/memory.h"
#include "model/net_arrays.h"
#include "model/neural.h"
#include "model/packed/batch_pass.h"
#include "model/packed/net_input_pair.h"
#include "model/packed/packed_pass.h"
#include "model/packed/processor_features.h"
#include "model/packed/vector_path.h"
#include "tests/support/bits.h"
#include "tests/support/log_capture.h"
#include "tests/support/net_builder.h"
#include "tests/support/random.h"
#include "tests/support/scoped_vector_path.h"

namespace {

// Mostly ordinary weights, with some zeros, tiny, huge and infinite ones: sums may overflow,
// cancel to NaN or saturate the sigmoid.
float RandomValue(Lcg64* r) {
    const uint32_t kind = r->Next32() % 64;
    const double sign = (r->Next32() & 1) ? -1.0 : 1.0;
    if (kind == 0)
        return 0.0f;
    if (kind == 1)
        return static_cast<float>(sign * 3.0e38);
    if (kind == 2)
        return static_cast<float>(sign * std::numeric_limits<float>::infinity());
    if (kind == 3)
        return static_cast<float>(sign * 1e-40); // subnormal
    if (kind < 8)
        return static_cast<float>(sign * std::ldexp(r->Unit32(), r->Next32() % 200 - 60));
    return static_cast<float>(sign * r->Unit32() * 4.0);
}

void FillRandom(CNeural* net, Lcg64* r) {
    for (int i = 0; i < net->nin; ++i)
        net->inputs[i] = RandomValue(r);
    for (int h = 0; h < net->nhid; ++h) {
        net->hidbias[h] = RandomValue(r);
        net->hidquad[h] = RandomValue(r);
        for (int i = 0; i < net->nin; ++i)
            net->w_ih[h][i] = RandomValue(r);
    }
    for (int o = 0; o < net->nout; ++o) {
        net->outbias[o] = RandomValue(r);
        net->outquad[o] = RandomValue(r);
        for (int h = 0; h < net->nhid; ++h)
            net->w_ho[o][h] = RandomValue(r);
        for (int i = 0; i < net->nin; ++i)
            net->w_io[o][i] = RandomValue(r);
    }
}

struct Activations {
    std::vector<float> hidden;
    std::vector<float> outputs;
};

Activations ComputeActivations(CNeural* net) {
    for (int h = 0; h < net->nhid; ++h)
        net->hidden[h] = -7.0f; // stale values must be replaced
    for (int o = 0; o < net->nout; ++o)
        net->outputs[o] = -7.0f;
    net->Compute();
    return {std::vector<float>(net->hidden, net->hidden + net->nhid),
            std::vector<float>(net->outputs, net->outputs + net->nout)};
}

Activations ComputePlainActivations(CNeural* net) {
    ComputeLayout* layout = net->layout;
    net->layout = nullptr;
    Activations result = ComputeActivations(net);
    net->layout = layout;
    return result;
}

::testing::AssertionResult SameActivations(const Activations& plain, const Activations& packed) {
    for (std::size_t h = 0; h < plain.hidden.size(); ++h) {
        if (!SameBitsOrBothNaN(plain.hidden[h], packed.hidden[h])) {
            return ::testing::AssertionFailure() << "hidden[" << h << "] plain " << plain.hidden[h]
                                                 << " packed " << packed.hidden[h];
        }
    }
    for (std::size_t o = 0; o < plain.outputs.size(); ++o) {
        if (!SameBitsOrBothNaN(plain.outputs[o], packed.outputs[o])) {
            return ::testing::AssertionFailure()
                   << "outputs[" << o << "] plain " << plain.outputs[o] << " packed "
                   << packed.outputs[o];
        }
    }
    return ::testing::AssertionSuccess();
}

const int kOptionSets[] = {0,
                           kOptDirect,
                           kOptHiddenQuad,
                           kOptOutputQuad,
                           kOptDirect | kOptHiddenQuad,
                           kOptDirect | kOptOutputQuad,
                           kOptHiddenQuad | kOptOutputQuad,
                           kOptDirect | kOptHiddenQuad | kOptOutputQuad};

TEST(ComputeLayout, RandomNetworksGiveThePlainPassBitsForEveryOptionSet) {
    LogCapture log;
    // Shapes with zeros, a single unit, whole tiles and every kind of remainder.
    const int inputCounts[] = {0, 1, 2, 7, 8, 9, 28};
    const int hiddenCounts[] = {0, 1, 2, 3, 5, 8, 9, 13, 20, 25};
    const int outputCounts[] = {0, 1, 2, 7, 9, 16};
    Lcg64 r = {12345};
    int checked = 0;
    for (int nin : inputCounts) {
        for (int nhid : hiddenCounts) {
            for (int nout : outputCounts) {
                CNeural* net = MakeNet(nin, nhid, nout);
                AllocNetArrays(net, nin, nhid, nout, kNetArraysQuadratic);
                float* const quads[2] = {net->hidquad, net->outquad};
                for (int sample = 0; sample < 4; ++sample) {
                    FillRandom(net, &r);
                    if (sample == 3)
                        net->hidquad = net->outquad = nullptr; // file without them
                    ASSERT_TRUE(BuildComputeLayout(net));
                    // Options change after the build: the layout must follow them.
                    for (int options : kOptionSets) {
                        net->params->options = options;
                        const Activations plain = ComputePlainActivations(net);
                        ASSERT_TRUE(SameActivations(plain, ComputeActivations(net)))
                            << "shape " << nin << "-" << nhid << "-" << nout << " options "
                            << options << " sample " << sample;
                        ++checked;
                    }
                }
                net->hidquad = quads[0];
                net->outquad = quads[1];
                delete net;
            }
        }
    }
    EXPECT_GT(checked, 0);
}

// Builds the layout of `net` as it stands and compares the packed pass with the plain one for
// every option set, on the path in use.
void ExpectThePlainBitsForEveryOptionSet(CNeural* net, VectorPath path, const int* shape,
                                         int sample) {
    ASSERT_TRUE(BuildComputeLayout(net));
    for (int options : kOptionSets) {
        net->params->options = options;
        const Activations plain = ComputePlainActivations(net);
        ASSERT_TRUE(SameActivations(plain, ComputeActivations(net)))
            << VectorPathName(path) << " shape " << shape[0] << "-" << shape[1] << "-" << shape[2]
            << " options " << options << " sample " << sample;
    }
}

// Wide layers reach every grouping of the wider paths: several full tiles at a time, leftover
// full tiles, and a partial tile of one to three quads beside them or alone (two quads: 72, 24,
// 200, 40, 7). Small networks (one to eight hidden units, at most two outputs) take the small
// pass, whose AVX2 version holds four hidden units to a register: every hidden count, odd and
// even, with one and two outputs, none, and inputs from none to an odd count.
TEST(ComputeLayout, RandomNetworksGiveThePlainPassBitsOnEveryVectorPath) {
    LogCapture log;
    const int shapes[][3] = {
        {3, 16, 4},  {5, 17, 12},  {2, 31, 16}, {9, 32, 33}, {1, 47, 1},  {4, 64, 20}, {6, 75, 65},
        {3, 100, 3}, {2, 128, 9},  {7, 140, 2}, {0, 36, 5},  {11, 0, 29}, {28, 20, 1}, {28, 100, 1},
        {9, 72, 24}, {5, 200, 10}, {4, 40, 7},  {4, 3, 1},   {1, 1, 1},   {2, 2, 2},   {5, 3, 2},
        {4, 4, 1},   {0, 3, 1},    {3, 5, 1},   {7, 6, 2},   {2, 7, 0},   {6, 8, 1},   {9, 8, 2}};
    for (VectorPath path : SupportedVectorPaths()) {
        ScopedVectorPath scoped(path);
        ASSERT_TRUE(scoped.forced()) << VectorPathName(path);
        Lcg64 r = {4242};
        for (const auto& shape : shapes) {
            CNeural* net = MakeNet(shape[0], shape[1], shape[2]);
            AllocNetArrays(net, shape[0], shape[1], shape[2], kNetArraysQuadratic);
            for (int sample = 0; sample < 3; ++sample) {
                FillRandom(net, &r);
                ExpectThePlainBitsForEveryOptionSet(net, path, shape, sample);
            }
            delete net;
        }
    }
}

// Ordinary values, with exact zeros of both signs and small whole numbers among them so that
// some sums cancel to zero: the net inputs stay well within the direct range of the
// exponential, so the small pass completes instead of handing the network to the tile pass.
float OrdinaryValue(Lcg64* r) {
    const float round[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f};
    const uint32_t kind = r->Next32() % 4;
    if (kind == 0)
        return round[r->Next32() % 6];
    return static_cast<float>(r->Unit32() * 4.0 - 2.0);
}

// Small networks on every path, through the network's own vectors and through a caller's
// (SmallPassOnBuffers, which says whether the small pass completed: it must, for these values),
// for every option set: every hidden count from one to eight, one and two outputs, none, and
// inputs from none to many.
TEST(ComputeLayout, SmallNetworksGiveThePlainPassBitsOnEveryVectorPath) {
    LogCapture log;
    const int shapes[][3] = {{4, 3, 1}, {1, 1, 1}, {2, 2, 2}, {5, 3, 2}, {4, 4, 1}, {0, 3, 1},
                             {3, 5, 1}, {7, 6, 2}, {2, 7, 0}, {6, 8, 1}, {9, 8, 2}, {30, 8, 2}};
    for (VectorPath path : SupportedVectorPaths()) {
        ScopedVectorPath scoped(path);
        ASSERT_TRUE(scoped.forced()) << VectorPathName(path);
        Lcg64 r = {777};
        for (const auto& shape : shapes) {
            const int nin = shape[0];
            const int nhid = shape[1];
            const int nout = shape[2];
            CNeural* net = MakeNet(nin, nhid, nout);
            AllocNetArrays(net, nin, nhid, nout, kNetArraysQuadratic);
            for (int sample = 0; sample < 20; ++sample) {
                for (int i = 0; i < nin; ++i)
                    net->inputs[i] = OrdinaryValue(&r);
                for (int h = 0; h < nhid; ++h) {
                    net->hidbias[h] = OrdinaryValue(&r);
                    net->hidquad[h] = OrdinaryValue(&r);
                    for (int i = 0; i < nin; ++i)
                        net->w_ih[h][i] = OrdinaryValue(&r);
                }
                for (int o = 0; o < nout; ++o) {
                    net->outbias[o] = OrdinaryValue(&r);
                    net->outquad[o] = OrdinaryValue(&r);
                    for (int h = 0; h < nhid; ++h)
                        net->w_ho[o][h] = OrdinaryValue(&r);
                    for (int i = 0; i < nin; ++i)
                        net->w_io[o][i] = OrdinaryValue(&r);
                }
                ASSERT_TRUE(BuildComputeLayout(net));
                ASSERT_NE(net->layout->smallPairs, 0);
                for (int options : kOptionSets) {
                    net->params->options = options;
                    const Activations plain = ComputePlainActivations(net);
                    ASSERT_TRUE(SameActivations(plain, ComputeActivations(net)))
                        << VectorPathName(path) << " shape " << nin << "-" << nhid << "-" << nout
                        << " options " << options << " sample " << sample;
                    Activations buffers = {std::vector<float>(nhid, -7.0f),
                                           std::vector<float>(nout + 1, -7.0f)};
                    ASSERT_TRUE(SmallPassOnBuffers(net->inputs, buffers.hidden.data(),
                                                   buffers.outputs.data(), net->layout, options))
                        << VectorPathName(path) << " shape " << nin << "-" << nhid << "-" << nout;
                    EXPECT_EQ(buffers.outputs[nout], -7.0f); // nothing beyond the outputs
                    buffers.outputs.pop_back();
                    ASSERT_TRUE(SameActivations(plain, buffers))
                        << VectorPathName(path) << " shape " << nin << "-" << nhid << "-" << nout
                        << " options " << options << " sample " << sample << " (buffers)";
                }
            }
            delete net;
        }
    }
}

// Edge values everywhere at once: each weight and input is one of them, so sums overflow, cancel
// to NaN, go subnormal or stay exactly zero with either sign, on every path.
TEST(ComputeLayout, EdgeValuesGiveThePlainPassBitsOnEveryVectorPath) {
    LogCapture log;
    const float inf = std::numeric_limits<float>::infinity();
    const float edges[] = {0.0f,
                           -0.0f,
                           std::numeric_limits<float>::quiet_NaN(),
                           inf,
                           -inf,
                           std::numeric_limits<float>::max(),
                           -std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::denorm_min(),
                           -1e-40f,
                           std::numeric_limits<float>::min(),
                           1.0f,
                           -1.0f,
                           700.0f,
                           -745.5f};
    const int count = static_cast<int>(sizeof edges / sizeof edges[0]);
    for (VectorPath path : SupportedVectorPaths()) {
        ScopedVectorPath scoped(path);
        ASSERT_TRUE(scoped.forced()) << VectorPathName(path);
        Lcg64 r = {99};
        for (const auto& shape :
             {std::vector<int>{3, 5, 2}, std::vector<int>{4, 3, 1}, std::vector<int>{2, 8, 1},
              std::vector<int>{6, 37, 7}, std::vector<int>{4, 70, 18}}) {
            CNeural* net = MakeNet(shape[0], shape[1], shape[2]);
            AllocNetArrays(net, shape[0], shape[1], shape[2], kNetArraysQuadratic);
            for (int sample = 0; sample < 40; ++sample) {
                auto pick = [&] { return edges[r.Next32() % count]; };
                for (int i = 0; i < net->nin; ++i)
                    net->inputs[i] = pick();
                for (int h = 0; h < net->nhid; ++h) {
                    net->hidbias[h] = pick();
                    net->hidquad[h] = pick();
                    for (int i = 0; i < net->nin; ++i)
                        net->w_ih[h][i] = pick();
                }
                for (int o = 0; o < net->nout; ++o) {
                    net->outbias[o] = pick();
                    net->outquad[o] = pick();
                    for (int h = 0; h < net->nhid; ++h)
                        net->w_ho[o][h] = pick();
                    for (int i = 0; i < net->nin; ++i)
                        net->w_io[o][i] = pick();
                }
                ExpectThePlainBitsForEveryOptionSet(net, path, shape.data(), sample);
            }
            delete net;
        }
    }
}

// Rows at once give each row the single pass's bits, on every path, for every option set, for
// every row count up to the work's capacity (groups of rows and their remainders), with edge
// values among the inputs and weights.
TEST(BatchPass, EveryRowGetsTheSinglePassBitsOnEveryVectorPath) {
    LogCapture log;
    const int shapes[][3] = {{28, 20, 1}, {3, 5, 2},   {7, 37, 9},  {0, 6, 3},
                             {5, 0, 4},   {9, 16, 16}, {4, 70, 18}, {2, 3, 0}};
    constexpr int kCapacity = 11;
    for (VectorPath path : SupportedVectorPaths()) {
        ScopedVectorPath scoped(path);
        ASSERT_TRUE(scoped.forced()) << VectorPathName(path);
        Lcg64 r = {2024};
        for (const auto& shape : shapes) {
            const int nin = shape[0];
            const int nhid = shape[1];
            const int nout = shape[2];
            CNeural* net = MakeNet(nin, nhid, nout);
            AllocNetArrays(net, nin, nhid, nout, kNetArraysQuadratic);
            BatchWork* work = CreateBatchWork(nin, nhid, nout, kCapacity);
            ASSERT_NE(work, nullptr);
            for (int sample = 0; sample < 2; ++sample) {
                FillRandom(net, &r);
                ASSERT_TRUE(BuildComputeLayout(net));
                std::vector<float> inputs(static_cast<std::size_t>(kCapacity) * nin);
                for (float& x : inputs)
                    x = RandomValue(&r);
                for (int options : kOptionSets) {
                    net->params->options = options;
                    for (int rows = 1; rows <= kCapacity; ++rows) {
                        std::vector<float> outputs(static_cast<std::size_t>(rows) * nout + 1,
                                                   -7.0f);
                        ASSERT_TRUE(RunBatchPass(net, work, inputs.data(), outputs.data(), rows));
                        EXPECT_EQ(outputs.back(), -7.0f) << "wrote past the last row";
                        for (int row = 0; row < rows; ++row) {
                            std::copy(inputs.begin() + row * nin, inputs.begin() + (row + 1) * nin,
                                      net->inputs);
                            const Activations single = ComputeActivations(net);
                            for (int o = 0; o < nout; ++o) {
                                ASSERT_TRUE(
                                    SameBitsOrBothNaN(single.outputs[o], outputs[row * nout + o]))
                                    << VectorPathName(path) << " shape " << nin << "-" << nhid
                                    << "-" << nout << " options " << options << " rows " << rows
                                    << " row " << row << " output " << o << ": single "
                                    << single.outputs[o] << " batch " << outputs[row * nout + o];
                            }
                        }
                    }
                }
            }
            FreeBatchWork(work);
            delete net;
        }
    }
}

// Blocks of up to forty rows: rows in lanes come in groups of eight and up to four groups at
// once, and inputs are turned into lanes eight rows by eight values at a time; every count of
// rows, full and partial groups and blocks, with layers whose last tile is narrow or full.
TEST(BatchPass, LargeBlocksKeepTheSinglePassBitsOnEveryVectorPath) {
    LogCapture log;
    const int shapes[][3] = {{28, 20, 1}, {9, 37, 3}, {8, 16, 17}, {17, 5, 2}};
    constexpr int kCapacity = 40;
    for (VectorPath path : SupportedVectorPaths()) {
        ScopedVectorPath scoped(path);
        ASSERT_TRUE(scoped.forced()) << VectorPathName(path);
        Lcg64 r = {77};
        for (const auto& shape : shapes) {
            const int nin = shape[0];
            const int nhid = shape[1];
            const int nout = shape[2];
            CNeural* net = MakeNet(nin, nhid, nout);
            AllocNetArrays(net, nin, nhid, nout, kNetArraysQuadratic);
            BatchWork* work = CreateBatchWork(nin, nhid, nout, kCapacity);
            ASSERT_NE(work, nullptr);
            FillRandom(net, &r);
            ASSERT_TRUE(BuildComputeLayout(net));
            std::vector<float> inputs(static_cast<std::size_t>(kCapacity) * nin);
            for (float& x : inputs)
                x = RandomValue(&r);
            std::vector<float> expected(static_cast<std::size_t>(kCapacity) * nout);
            for (int options : kOptionSets) {
                net->params->options = options;
                for (int row = 0; row < kCapacity; ++row) {
                    std::copy(inputs.begin() + row * nin, inputs.begin() + (row + 1) * nin,
                              net->inputs);
                    const Activations single = ComputeActivations(net);
                    for (int o = 0; o < nout; ++o)
                        expected[row * nout + o] = single.outputs[o];
                }
                for (int rows = 1; rows <= kCapacity; ++rows) {
                    std::vector<float> outputs(static_cast<std::size_t>(rows) * nout + 1, -7.0f);
                    ASSERT_TRUE(RunBatchPass(net, work, inputs.data(), outputs.data(), rows));
                    EXPECT_EQ(outputs.back(), -7.0f) << "wrote past the last row";
                    for (int k = 0; k < rows * nout; ++k) {
                        ASSERT_TRUE(SameBitsOrBothNaN(expected[k], outputs[k]))
                            << VectorPathName(path) << " shape " << nin << "-" << nhid << "-"
                            << nout << " options " << options << " rows " << rows << " row "
                            << k / nout << " output " << k % nout;
                    }
                }
            }
            FreeBatchWork(work);
            delete net;
        }
    }
}

// Rows of NaN, infinite, huge and signed-zero inputs, among ordinary rows, through networks
// with ordinary and with huge weights: each row still gets the single pass's bits (a NaN may be
// another NaN), on every path and for every option set, and no row spills into its neighbours.
TEST(BatchPass, RowsOfNaNInfiniteAndHugeValuesGetTheSinglePassBits) {
    LogCapture log;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float edges[] = {nan, inf, -inf, 3.0e38f, -3.0e38f, 0.0f, -0.0f, 1e-40f, 0.5f};
    const int shapes[][3] = {{3, 5, 2}, {9, 16, 1}, {2, 0, 3}};
    constexpr int kRows = 13;
    for (VectorPath path : SupportedVectorPaths()) {
        ScopedVectorPath scoped(path);
        ASSERT_TRUE(scoped.forced()) << VectorPathName(path);
        for (const auto& shape : shapes) {
            const int nin = shape[0];
            const int nhid = shape[1];
            const int nout = shape[2];
            for (bool hugeWeights : {false, true}) {
                CNeural* net = MakeNet(nin, nhid, nout);
                AllocNetArrays(net, nin, nhid, nout, kNetArraysQuadratic);
                Lcg64 r = {hugeWeights ? 77u : 78u};
                FillRandom(net, &r);
                if (hugeWeights) {
                    for (int h = 0; h < nhid; ++h)
                        net->w_ih[h][0] = (h % 2) ? 3.0e38f : -3.0e38f;
                    for (int o = 0; o < nout; ++o) {
                        net->outbias[o] = 3.0e38f;
                        if (nhid > 0)
                            net->w_ho[o][0] = -3.0e38f;
                    }
                }
                ASSERT_TRUE(BuildComputeLayout(net));
                BatchWork* work = CreateBatchWork(nin, nhid, nout, kRows);
                ASSERT_NE(work, nullptr);
                // Row k: edge value k % 9 in every input, or (odd rows) only in input k % nin.
                std::vector<float> inputs(static_cast<std::size_t>(kRows) * nin);
                for (int k = 0; k < kRows; ++k) {
                    for (int i = 0; i < nin; ++i) {
                        const bool edge = k % 2 == 0 || i == k % nin;
                        inputs[k * nin + i] = edge ? edges[k % 9] : RandomValue(&r);
                    }
                }
                for (int options : kOptionSets) {
                    net->params->options = options;
                    std::vector<float> outputs(static_cast<std::size_t>(kRows) * nout + 1, -7.0f);
                    ASSERT_TRUE(RunBatchPass(net, work, inputs.data(), outputs.data(), kRows));
                    EXPECT_EQ(outputs.back(), -7.0f) << "wrote past the last row";
                    for (int k = 0; k < kRows; ++k) {
                        std::copy(inputs.begin() + k * nin, inputs.begin() + (k + 1) * nin,
                                  net->inputs);
                        const Activations single = ComputeActivations(net);
                        for (int o = 0; o < nout; ++o) {
                            ASSERT_TRUE(SameBitsOrBothNaN(single.outputs[o], outputs[k * nout + o]))
                                << VectorPathName(path) << " shape " << nin << "-" << nhid << "-"
                                << nout << (hugeWeights ? " huge weights" : "") << " options "
                                << options << " row " << k << " output " << o << ": single "
                                << single.outputs[o] << " batch " << outputs[k * nout + o];
                        }
                    }
                }
                FreeBatchWork(work);
                delete net;
            }
        }
    }
}

TEST(BatchPass, RefusesWithoutWritingWhenLayoutOrWorkDoNotFit) {
    LogCapture log;
    CNeural* net = MakeNet(3, 4, 2);
    BatchWork* fits = CreateBatchWork(3, 4, 2, 4);
    BatchWork* otherShape = CreateBatchWork(3, 5, 2, 4);
    ASSERT_NE(fits, nullptr);
    ASSERT_NE(otherShape, nullptr);
    const std::vector<float> inputs(5 * 3, 0.5f);
    std::vector<float> outputs(5 * 2, -7.0f);
    // No layout yet.
    EXPECT_FALSE(RunBatchPass(net, fits, inputs.data(), outputs.data(), 1));
    ASSERT_TRUE(BuildComputeLayout(net));
    EXPECT_FALSE(RunBatchPass(net, otherShape, inputs.data(), outputs.data(), 1));
    EXPECT_FALSE(RunBatchPass(net, fits, inputs.data(), outputs.data(), 5)); // beyond capacity
    EXPECT_FALSE(RunBatchPass(net, nullptr, inputs.data(), outputs.data(), 1));
    net->nout = 1; // the layout is of another shape now
    EXPECT_FALSE(RunBatchPass(net, fits, inputs.data(), outputs.data(), 1));
    net->nout = 2;
    for (float v : outputs)
        EXPECT_EQ(v, -7.0f);
    EXPECT_TRUE(RunBatchPass(net, fits, inputs.data(), outputs.data(), 4));
    FreeBatchWork(fits);
    FreeBatchWork(otherShape);
    delete net;
}

TEST(BatchPass, AllocationFailureGivesNoWork) {
    LogCapture log;
    for (long failing = 1; failing <= 8; ++failing) { // the record, then its seven arrays
        SetAllocFailureCountdown(failing);
        BatchWork* work = CreateBatchWork(28, 20, 1, 16);
        SetAllocFailureCountdown(0);
        EXPECT_EQ(work, nullptr) << "failing allocation " << failing;
        FreeBatchWork(work);
    }
}

// An environment request may only narrow the path; anything else leaves the widest.
TEST(VectorPath, EnvironmentRequestOnlyNarrowsThePath) {
    const struct {
        const char* requested;
        VectorPath widest;
        VectorPath chosen;
    } cases[] = {
        {nullptr, VectorPath::kAvx512, VectorPath::kAvx512},
        {"sse2", VectorPath::kAvx512, VectorPath::kSse2},
        {"avx2", VectorPath::kAvx512, VectorPath::kAvx2},
        {"avx512", VectorPath::kAvx512, VectorPath::kAvx512},
        {"avx512", VectorPath::kAvx2, VectorPath::kAvx2}, // wider than the machine
        {"avx512", VectorPath::kSse2, VectorPath::kSse2},
        {"avx2", VectorPath::kSse2, VectorPath::kSse2},
        {"AVX2", VectorPath::kAvx512, VectorPath::kAvx512}, // names are lower case
        {"", VectorPath::kAvx2, VectorPath::kAvx2},
        {"sse", VectorPath::kAvx2, VectorPath::kAvx2},
        {"avx2 ", VectorPath::kAvx512, VectorPath::kAvx512},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseVectorPath(c.requested, c.widest), c.chosen)
            << (c.requested != nullptr ? c.requested : "(unset)") << " on "
            << VectorPathName(c.widest);
    }
}

TEST(VectorPath, HookRefusesAPathTheMachineLacksAndKeepsTheActiveOne) {
    const VectorPath before = ActiveVectorPath();
    // Past the widest there is either a real path this machine lacks or no path at all.
    const VectorPath wider = static_cast<VectorPath>(static_cast<int>(WidestVectorPath()) + 1);
    EXPECT_FALSE(ForceVectorPath(wider));
    EXPECT_EQ(ActiveVectorPath(), before);
}

TEST(VectorPath, WidestPathFollowsTheDetectedFeatures) {
    const ProcessorFeatures& features = DetectedProcessorFeatures();
    EXPECT_EQ(&features, &DetectedProcessorFeatures()); // detected once
    const VectorPath expected = features.avx512f && features.avx2 ? VectorPath::kAvx512
                                : features.avx2                   ? VectorPath::kAvx2
                                                                  : VectorPath::kSse2;
    EXPECT_EQ(WidestVectorPath(), expected);
    // The parts beside AVX-512 F come only with it.
    EXPECT_TRUE(features.avx512f || !(features.avx512bw || features.avx512dq || features.avx512vl));
}

TEST(ComputeLayout, RebuildPicksUpChangedWeights) {
    LogCapture log;
    CNeural* net = MakeWorkedExampleNet(kOptDirect);
    ASSERT_TRUE(BuildComputeLayout(net));
    net->w_ho[0][0] = -3.0f;
    net->w_io[0][1] = 2.0f;
    ASSERT_TRUE(BuildComputeLayout(net)); // replaces the old layout (no leak under the sanitizer)
    EXPECT_TRUE(SameActivations(ComputePlainActivations(net), ComputeActivations(net)));
    delete net;
}

TEST(ComputeLayout, AllocationFailureLeavesThePlainPassInCharge) {
    LogCapture log;
    // The layout needs two allocations: its record, then one block for all arrays.
    for (long failing : {1L, 2L}) {
        CNeural* net = MakeWorkedExampleNet(kOptDirect | kOptHiddenQuad | kOptOutputQuad);
        ASSERT_TRUE(BuildComputeLayout(net)); // an old layout must go even when the new one fails
        SetAllocFailureCountdown(failing);
        EXPECT_FALSE(BuildComputeLayout(net)) << "failing allocation " << failing;
        SetAllocFailureCountdown(0);
        EXPECT_EQ(net->layout, nullptr);
        net->Compute();
        EXPECT_FLOAT_EQ(net->outputs[0], 0.741420507f);
        delete net;
    }
}

TEST(ComputeLayout, PassAllocatesNothing) {
    LogCapture log;
    const int shapes[][3] = {{28, 20, 3}, {4, 3, 1}}; // tile by tile, and the small pass
    for (const auto& shape : shapes) {
        CNeural* net = MakeNet(shape[0], shape[1], shape[2]);
        ASSERT_TRUE(BuildComputeLayout(net));
        SetAllocFailureCountdown(1);
        net->Compute();
        float* probe = alloc_floats(1); // still the first allocation since the countdown was set
        SetAllocFailureCountdown(0);
        EXPECT_EQ(probe, nullptr);
        ZeroFree(probe);
        delete net;
    }
}

// The net input rounds the sum d to single and adds the bias in single precision; it must equal
// the plain pass's double sum of the bias and the rounded d, rounded to single, also for ties, sums
// that are inexact in double, overflow, subnormals, infinities and NaN.
TEST(ComputeLayout, SinglePrecisionBiasAddEqualsTheDoubleSumRounded) {
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float big = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::pair<float, double>> cases = {
        {1.0f, 0x1p-24f},            // tie, rounds to even (down)
        {1.0f + 0x1p-23f, 0x1p-24f}, // tie, rounds to even (up)
        {1.0f, 0x1p-24f + 0x1p-47f}, // just above the tie
        {1.0f, 0x1p-80f},            // sum not exact in double
        {-1.0f, 0x1.000002p-25f},    // cancellation near a binade edge
        {big, big * 0x1p-24f},       // overflow to infinity
        {big, big * 0x1p-25f},       // a tie at the top: rounds to even (infinity)
        {tiny, tiny},                // subnormals
        {0x1p-126f, -tiny},          // normal to subnormal
        {inf, -inf},                 // NaN
        {inf, 1.0f},
        {0.0f, -0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f},
    };
    Lcg64 r = {777};
    for (int i = 0; i < 200000; ++i) {
        const float a =
            static_cast<float>(std::ldexp(r.Unit32() * 2.0 - 1.0, r.Next32() % 300 - 150));
        const double b = std::ldexp(r.Unit32() * 2.0 - 1.0, r.Next32() % 300 - 150); // not a float
        cases.emplace_back(a, b);
    }
    for (const auto& [bias, d] : cases) {
        const float expected =
            static_cast<float>(bias + static_cast<double>(static_cast<float>(d)));
        const __m128 pair = NetInputPair(_mm_set1_pd(d), _mm_set1_pd(bias), _mm_setzero_pd(), false,
                                         _mm_setzero_pd());
        ASSERT_TRUE(SameBitsOrBothNaN(expected, _mm_cvtss_f32(pair)))
            << std::hexfloat << "bias " << bias << " d " << d << " expected " << expected << " got "
            << _mm_cvtss_f32(pair);
    }
}

TEST(ComputeLayout, MissingArraysRefuseTheBuild) {
    LogCapture log;
    CNeural* net = MakeNet(3, 4, 2);
    float** w_ih = net->w_ih;
    net->w_ih = nullptr;
    EXPECT_FALSE(BuildComputeLayout(net));
    EXPECT_EQ(net->layout, nullptr);
    net->w_ih = w_ih;
    delete net;
}

TEST(ComputeLayout, LayoutOfAnotherShapeIsNotUsed) {
    LogCapture log;
    CNeural* net = MakeNet(3, 4, 2);
    ASSERT_TRUE(BuildComputeLayout(net));
    net->nout = 1;
    net->outputs[1] = -7.0f;
    EXPECT_FALSE(RunPackedPass(net));
    EXPECT_EQ(net->outputs[1], -7.0f);
    net->Compute(); // the plain pass serves instead
    EXPECT_EQ(net->outputs[0], 0.5f);
    net->nout = 2;
    delete net;
}

} // namespace
