// The doubles copy of the input columns' scaling changes no stored input: evaluation gives the
// same bits with and without it, two values at a time or one, and the copy is built and released
// without leaks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/data_mat.h"
#include "model/evaluate.h"
#include "model/memory.h"
#include "model/neural.h"
#include "model/packed/input_scaling.h"
#include "tests/support/bits.h"
#include "tests/support/log_capture.h"
#include "tests/support/net_builder.h"

namespace {

// A network whose input columns scale in every way that can round: odd factors, offsets that
// cancel, a zero and a huge scale.
CNeural* ScaledNet(int nin) {
    CNeural* net = MakeNet(nin, 3, 1);
    const float offsets[] = {0.0f, -5.0f, 1e-3f, 3.0e38f, -0.1f, 7.25f, 1e30f};
    const float scales[] = {1.0f, 0.1f, 3.3333333f, 2.0f, 0.0f, -1e-3f, 1e10f};
    for (int i = 0; i < nin; ++i) {
        net->datamat->incols[i].offset = offsets[i % 7];
        net->datamat->incols[i].scale = scales[i % 7];
        net->w_ih[i % 3][i] = 0.25f * static_cast<float>(i + 1);
    }
    net->w_ho[0][0] = 1.5f;
    return net;
}

const double kValues[] = {0.0,
                          -0.0,
                          1.0,
                          0.1,
                          -2.5e-7,
                          123456.789,
                          1e300, // beyond float: infinity
                          -1e300,
                          1e-320, // subnormal double: rounds to zero as a float
                          std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          3.4028235677973366e38, // rounds to float max
                          5.0};

TEST(InputScaling, CopiesTheColumnsOfTheNetworksInputs) {
    LogCapture log;
    CNeural* net = ScaledNet(5);
    ASSERT_TRUE(BuildInputScaling(net));
    ASSERT_NE(net->scaling, nullptr);
    EXPECT_EQ(net->scaling->count, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(net->scaling->offsets[i], net->datamat->incols[i].offset);
        EXPECT_EQ(net->scaling->scales[i], net->datamat->incols[i].scale);
    }
    ASSERT_TRUE(BuildInputScaling(net)); // a rebuild replaces the copy (no leak under LSan)
    delete net;
}

TEST(InputScaling, IsLeftOutWhenThereIsNothingToCopyOrNoMemory) {
    LogCapture log;
    const long before = LiveAllocationCount();
    {
        CNeural* net = ScaledNet(4);
        CDataMat* dm = net->datamat;
        net->datamat = nullptr;
        EXPECT_FALSE(BuildInputScaling(net));
        EXPECT_EQ(net->scaling, nullptr);
        net->datamat = dm;
        delete net;
    }
    for (long failing : {1L, 2L}) {
        CNeural* net = ScaledNet(4);
        ASSERT_TRUE(BuildInputScaling(net)); // an old copy goes even when the new one fails
        SetAllocFailureCountdown(failing);
        EXPECT_FALSE(BuildInputScaling(net)) << "failing allocation " << failing;
        SetAllocFailureCountdown(0);
        EXPECT_EQ(net->scaling, nullptr);
        delete net;
    }
    EXPECT_EQ(LiveAllocationCount(), before);
}

// Every window of the values, at every odd and even count, through EvaluateNumbers with the
// copy (pairs, then one at a time) and without it (the columns): the same inputs and result.
TEST(InputScaling, EvaluationStoresTheSameBitsWithAndWithoutIt) {
    LogCapture log;
    const int counts[] = {1, 2, 3, 6, 7};
    for (int nin : counts) {
        CNeural* withCopy = ScaledNet(nin);
        CNeural* without = ScaledNet(nin);
        ASSERT_TRUE(BuildInputScaling(withCopy));
        const int nValues = static_cast<int>(sizeof kValues / sizeof kValues[0]);
        for (int start = 0; start < nValues; ++start) {
            std::vector<double> values;
            for (int i = 0; i < nin; ++i)
                values.push_back(kValues[(start + i) % nValues]);
            double a = 0.0;
            double b = 0.0;
            ASSERT_EQ(EvaluateNumbers(withCopy, values.data(), nin, &a), EvalStatus::Ok);
            ASSERT_EQ(EvaluateNumbers(without, values.data(), nin, &b), EvalStatus::Ok);
            for (int i = 0; i < nin; ++i) {
                const float x = withCopy->inputs[i];
                const float y = without->inputs[i];
                EXPECT_TRUE(SameBitsOrBothNaN(x, y)) << "nin " << nin << " start " << start
                                                     << " input " << i << ": " << x << " vs " << y;
            }
            EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b)));
        }
        delete withCopy;
        delete without;
    }
}

TEST(InputScaling, ValuesBeyondTheCopyFallBackToTheColumnsOrGoUnscaled) {
    LogCapture log;
    CNeural* net = ScaledNet(4);
    ASSERT_TRUE(BuildInputScaling(net));
    net->scaling->count = 2; // as for a data matrix that describes fewer columns
    net->datamat->nin = 3;   // input 3 has no column: stored as given
    const double values[] = {1.0, 2.0, 3.0, 4.0, 9.0};
    double result = 0.0;
    EXPECT_EQ(EvaluateNumbers(net, values, 5, &result), EvalStatus::CountMismatch);
    EXPECT_EQ(net->inputs[0], ScaleWith(net->datamat->incols[0], 1.0f));
    EXPECT_EQ(net->inputs[1], ScaleWith(net->datamat->incols[1], 2.0f));
    EXPECT_EQ(net->inputs[2], ScaleWith(net->datamat->incols[2], 3.0f));
    EXPECT_EQ(net->inputs[3], 4.0f);
    net->datamat->nin = 4;
    delete net;
}

} // namespace
