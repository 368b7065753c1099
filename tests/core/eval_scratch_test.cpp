// Evaluation in a caller's scratch: the bits of the evaluation through the network's own vectors,
// which it leaves untouched, for every kind of pass, and a clear NaN when memory is short.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/eval_scratch.h"
#include "model/evaluate.h"
#include "model/memory.h"
#include "model/neural.h"
#include "model/packed/packed_pass.h"
#include "tests/support/bits.h"
#include "tests/support/enn_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/random.h"

namespace {

struct ScratchCase {
    std::string name;
    std::vector<std::string> lines;
    bool packed; // false: the packed copies are released, the reference pass runs
};

std::vector<ScratchCase> Cases() {
    return {
        {"small pass", SeededModel(3, 4, 1, 1), true},
        {"tiled pass", SeededModel(6, 40, 3, 2), true},
        {"28 inputs", SeededModel(28, 20, 1, 3), true},
        {"direct and quadratic weights", EveryBlockModel(), true},
        {"no packed layout", SeededModel(5, 7, 2, 4), false},
        {"no packed layout, every block", EveryBlockModel(), false},
    };
}

std::vector<float> Copy(const float* values, int count) {
    return std::vector<float>(values, values + count);
}

TEST(EvalScratch, GivesTheBitsOfTheNetworksOwnVectorsAndLeavesThemAlone) {
    LogCapture log;
    EvalScratch scratch = {};
    for (const ScratchCase& c : Cases()) {
        EnnLoad load = LoadEnn(c.lines);
        CNeural* net = load.net;
        ASSERT_NE(net, nullptr) << c.name;
        if (!c.packed)
            FreePackedCopies(net);
        Lcg64 random{7};
        for (int row = 0; row < 8; ++row) {
            std::vector<double> values;
            for (int i = 0; i < net->nin; ++i)
                values.push_back(random.Unit() * 20.0 - 10.0);
            const std::vector<float> inputs = Copy(net->inputs, net->nin);
            const std::vector<float> hidden = Copy(net->hidden, net->nhid);
            const std::vector<float> outputs = Copy(net->outputs, net->nout);
            double scratched = NAN;
            ASSERT_EQ(EvaluateNumbersScratch(net, values.data(), net->nin, &scratched, &scratch),
                      EvalStatus::Ok);
            EXPECT_EQ(Copy(net->inputs, net->nin), inputs) << c.name;
            EXPECT_EQ(Copy(net->hidden, net->nhid), hidden) << c.name;
            EXPECT_EQ(Copy(net->outputs, net->nout), outputs) << c.name;
            double own = NAN;
            ASSERT_EQ(EvaluateNumbers(net, values.data(), net->nin, &own), EvalStatus::Ok);
            EXPECT_TRUE(SameBits(scratched, own)) << c.name << " row " << row;
        }
        double unset = 0.0;
        EXPECT_EQ(EvaluateNumbersScratch(net, nullptr, 0, &unset, &scratch),
                  EvalStatus::CountMismatch);
        delete net;
    }
    FreeEvalScratch(&scratch);
}

TEST(EvalScratch, NetworksOfGrowingAndShrinkingShapesComputeAndNothingLeaks) {
    LogCapture log;
    const long blocksBefore = LiveAllocationCount();
    // Small and tiled networks in turn, each larger than the last, then a small one again: the
    // work areas grow, and a smaller network computes in larger ones.
    const int shapes[][3] = {{2, 3, 1}, {6, 40, 3}, {3, 4, 2}, {28, 20, 1}, {40, 70, 5}, {2, 3, 1}};
    std::vector<CNeural*> nets;
    int seed = 10;
    for (const auto& shape : shapes)
        nets.push_back(LoadEnn(SeededModel(shape[0], shape[1], shape[2], seed++)).net);
    EvalScratch scratch = {};
    for (int round = 0; round < 3; ++round)
        for (CNeural* net : nets) {
            const std::vector<double> values(net->nin, 0.75);
            double scratched = NAN;
            double own = NAN;
            EvaluateNumbersScratch(net, values.data(), net->nin, &scratched, &scratch);
            EvaluateNumbers(net, values.data(), net->nin, &own);
            EXPECT_TRUE(SameBits(scratched, own)) << net->nin;
        }
    FreeEvalScratch(&scratch);
    for (CNeural* net : nets)
        delete net;
    EXPECT_EQ(LiveAllocationCount(), blocksBefore);
}

TEST(EvalScratch, MemoryShortGivesNaNThenTheNextEvaluationWorks) {
    LogCapture log;
    // A small network and a tiled one (whose pass needs the work areas as well).
    for (const auto& lines : {SeededModel(4, 5, 1, 20), SeededModel(4, 30, 2, 21)}) {
        CNeural* net = LoadEnn(lines).net;
        ASSERT_NE(net, nullptr);
        const std::vector<double> values = {1.0, -2.0, 0.5, 3.0};
        double own = NAN;
        EvaluateNumbers(net, values.data(), 4, &own);
        const long blocksBefore = LiveAllocationCount();
        // Each of the scratch's allocations in turn fails: the inputs, the outputs, the hidden
        // vector, the tile pass's work areas (then the reference pass computes), ...
        for (long countdown = 1; countdown <= 8; ++countdown) {
            EvalScratch scratch = {};
            SetAllocFailureCountdown(countdown);
            double first = 0.0;
            EvaluateNumbersScratch(net, values.data(), 4, &first, &scratch);
            SetAllocFailureCountdown(0);
            if (countdown == 1)
                EXPECT_TRUE(std::isnan(first)) << "no room for the inputs";
            else
                EXPECT_TRUE(std::isnan(first) || SameBits(first, own)) << countdown;
            double second = 0.0;
            EvaluateNumbersScratch(net, values.data(), 4, &second, &scratch);
            EXPECT_TRUE(SameBits(second, own)) << countdown;
            FreeEvalScratch(&scratch);
            EXPECT_EQ(LiveAllocationCount(), blocksBefore) << countdown;
        }
        delete net;
    }
}

} // namespace
