// The training range of a column: over the rows the file holds, in network and data units.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "model/data_mat.h"
#include "model/float_matrix.h"
#include "model/neural.h"
#include "model/training_range.h"
#include "tests/support/net_builder.h"

namespace {

// A 2-input, 1-output network whose data matrix declares four training rows and holds three.
std::unique_ptr<CNeural> NetWithPatterns(float scale0, float offset0) {
    std::unique_ptr<CNeural> net(MakeNet(2, 1, 1));
    CDataMat* dm = net->datamat;
    dm->npat = 4;
    dm->npatRead = 3;
    dm->trainIn = alloc_2d_floats(2, 4);
    dm->trainOut = alloc_2d_floats(1, 4);
    dm->istate |= kDmHasTrain;
    dm->incols[0].scale = scale0;
    dm->incols[0].offset = offset0;
    const float in0[] = {0.5f, -0.25f, 0.75f, 9.0f}; // the fourth row is not held
    const float in1[] = {0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f};
    for (int p = 0; p < 4; ++p) {
        dm->SetTrainIn(p, 0, in0[p]);
        dm->SetTrainIn(p, 1, in1[p]);
        dm->SetTrainOut(p, 0, 0.1f * static_cast<float>(p));
    }
    return net;
}

TEST(TrainingRange, CoversOnlyTheRowsTheFileHolds) {
    auto net = NetWithPatterns(0.5f, 2.0f);
    TrainingRange r = TrainingRangeOf(net->datamat, 'I', 0);
    ASSERT_TRUE(r.present);
    EXPECT_EQ(r.netMin, -0.25f);
    EXPECT_EQ(r.netMax, 0.75f);
    // x / scale - offset, without the zero shortcut of UnscaleValue.
    EXPECT_EQ(r.dataMin, -0.25 / 0.5 - 2.0);
    EXPECT_EQ(r.dataMax, 0.75 / 0.5 - 2.0);
}

TEST(TrainingRange, NegativeScaleKeepsDataBoundsOrdered) {
    auto net = NetWithPatterns(-0.5f, 0.0f);
    TrainingRange r = TrainingRangeOf(net->datamat, 'I', 0);
    ASSERT_TRUE(r.present);
    EXPECT_EQ(r.dataMin, -1.5);
    EXPECT_EQ(r.dataMax, 0.5);
    EXPECT_TRUE(InTrainingRange(r, 0.0f));
    EXPECT_FALSE(InTrainingRange(r, 0.76f));
}

TEST(TrainingRange, ZeroPatternsAndNaNAreHandled) {
    auto net = NetWithPatterns(1.0f, 0.0f);
    // A stored zero is a real value (data value -offset), and NaN rows are skipped.
    TrainingRange r = TrainingRangeOf(net->datamat, 'I', 1);
    ASSERT_TRUE(r.present);
    EXPECT_EQ(r.netMin, 0.0f);
    EXPECT_EQ(r.netMax, 0.0f);
    EXPECT_FALSE(InTrainingRange(r, std::numeric_limits<float>::quiet_NaN()));
    TrainingRange out = TrainingRangeOf(net->datamat, 'O', 0);
    ASSERT_TRUE(out.present);
    EXPECT_EQ(out.netMax, 0.2f);
}

TEST(TrainingRange, AbsentWithoutRowsOrColumn) {
    auto net = NetWithPatterns(1.0f, 0.0f);
    EXPECT_FALSE(TrainingRangeOf(net->datamat, 'I', 2).present);
    EXPECT_FALSE(TrainingRangeOf(net->datamat, 'X', 0).present);
    EXPECT_FALSE(TrainingRangeOf(nullptr, 'I', 0).present);
    net->datamat->npatRead = 0;
    TrainingRange none = TrainingRangeOf(net->datamat, 'I', 0);
    EXPECT_FALSE(none.present);
    EXPECT_TRUE(InTrainingRange(none, 1e30f));
}

} // namespace
