// The forward pass: the worked example to the last printed digit, and the shapes at the edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "model/memory.h"
#include "model/neural.h"
#include "model/packed/compute_layout.h"
#include "tests/support/log_capture.h"
#include "tests/support/net_builder.h"

namespace {

// Nine decimals separate neighbouring floats between 0.5 and 1, which lie about 6e-8 apart, so a
// result off by a single step gives a different string. The buffer suits outputs between 0 and 1;
// snprintf would cut a very large float short.
std::string Digits(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9f", static_cast<double>(v));
    return text;
}

struct WorkedCase {
    int options;
    const char* hidden;
    const char* output;
};

// Bits 0x8 and 0x1000 move only the output, so their rows keep the hidden value of row 0. Bit
// 0x800 changes the hidden value, and the output shifts with it. The last row sets all three bits
// at once.
const WorkedCase kWorkedExample[] = {
    {0, "0.851952791", "0.825758278"},
    {0x8, "0.851952791", "0.765102088"},
    {0x800, "0.861538231", "0.829857111"},
    {0x1000, "0.851952791", "0.802121758"},
    {0x8 | 0x800 | 0x1000, "0.861538231", "0.741420507"},
};

TEST(Compute, WorkedExampleMatchesEveryRowInBothLayouts) {
    LogCapture log;
    for (const WorkedCase& c : kWorkedExample) {
        // Both layouts are held to the same strings, and each pass builds a new net so that no
        // packed layout or result carries over.
        for (bool packed : {false, true}) {
            CNeural* net = MakeWorkedExampleNet(c.options);
            if (packed) {
                ASSERT_TRUE(BuildComputeLayout(net));
            }
            net->Compute();
            EXPECT_EQ(Digits(net->hidden[0]), c.hidden)
                << "options " << c.options << " packed " << packed;
            EXPECT_EQ(Digits(net->outputs[0]), c.output)
                << "options " << c.options << " packed " << packed;
            // Compute must leave the inputs exactly as they were set.
            EXPECT_EQ(net->inputs[0], 0.25f);
            EXPECT_EQ(net->inputs[1], 0.5f);
            delete net;
        }
    }
}

TEST(Compute, AllZeroNetworkGivesOneHalfEverywhere) {
    LogCapture log;
    CNeural* net = MakeNet(3, 4, 2);
    net->Compute();
    // A sum of 0 gives 1 / (1 + e^0) = 0.5.
    for (int h = 0; h < 4; ++h)
        EXPECT_EQ(net->hidden[h], 0.5f);
    for (int o = 0; o < 2; ++o)
        EXPECT_EQ(net->outputs[o], 0.5f);
    delete net;
}

TEST(Compute, HugeNetInputsSaturateWithoutError) {
    LogCapture log;
    CNeural* net = MakeNet(1, 1, 2);
    net->inputs[0] = 1.0f;
    // 3e38 is just below the largest float, so the hidden sum is still finite and must squash to
    // exactly 1. The output sums are then 1e30 and -1e30, which must land on exactly 1 and 0.
    net->w_ih[0][0] = 3e38f;
    net->w_ho[0][0] = 1e30f;
    net->w_ho[1][0] = -1e30f;
    net->Compute();
    EXPECT_EQ(net->hidden[0], 1.0f);
    EXPECT_EQ(net->outputs[0], 1.0f);
    EXPECT_EQ(net->outputs[1], 0.0f);
    delete net;
}

TEST(Compute, NoInputsUsesBiasesAndIgnoresDirectWeights) {
    LogCapture log;
    CNeural* net = MakeNet(0, 1, 1);
    // Bit 0x8 turns on the direct input-to-output term, which has nothing to add up with zero
    // inputs.
    net->params->options = 0x8 | 0x800;
    net->hidbias[0] = 0.0f;
    net->hidquad = nullptr; // quadratic bit without its array counts as zero weights
    net->outbias[0] = 0.0f;
    net->Compute();
    EXPECT_EQ(net->hidden[0], 0.5f);
    EXPECT_EQ(net->outputs[0], 0.5f);
    delete net;
}

TEST(Compute, NoHiddenUnitsLeavesOutputsOnBiasAndDirectTerm) {
    LogCapture log;
    CNeural* net = MakeNet(2, 0, 1);
    net->params->options = 0x8;
    net->inputs[0] = 1.0f;
    net->inputs[1] = 1.0f;
    // The direct terms cancel: 1 * 0.5 + 1 * -0.5 = 0, which gives 0.5.
    net->w_io[0][0] = 0.5f;
    net->w_io[0][1] = -0.5f;
    net->Compute();
    EXPECT_EQ(net->outputs[0], 0.5f);
    delete net;
}

TEST(Compute, QuadraticBitsWithoutTheirArraysActAsZeroWeights) {
    LogCapture log;
    for (bool packed : {false, true}) {
        CNeural* net = MakeWorkedExampleNet(0x800 | 0x1000);
        ZeroFree(net->hidquad);
        ZeroFree(net->outquad);
        // The pointers are cleared after the free so that nothing later follows them, and before
        // the packed layout is built so that it too sees the arrays as absent.
        net->hidquad = net->outquad = nullptr;
        if (packed) {
            ASSERT_TRUE(BuildComputeLayout(net));
        }
        net->Compute();
        // Both values equal the options 0 row of kWorkedExample, although the quadratic bits are
        // still set.
        EXPECT_EQ(Digits(net->hidden[0]), "0.851952791");
        EXPECT_EQ(Digits(net->outputs[0]), "0.825758278");
        delete net;
    }
}

} // namespace
