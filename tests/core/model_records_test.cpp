// Float matrices, creation and destruction of the records with their log lines, and scaling.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "model/data_mat.h"
#include "model/float_matrix.h"
#include "model/memory.h"
#include "model/neural.h"
#include "tests/support/log_capture.h"
#include "tests/support/net_builder.h"

namespace {

// Zero and negative counts in either dimension are refused, so a caller that passes a count taken
// from a file gets null for it, not a matrix without usable rows.
TEST(FloatMatrix, BadDimensionsGiveNull) {
    const int dims[][2] = {{0, 5}, {5, 0}, {-1, 3}, {3, -1}, {0, 0}};
    for (auto& d : dims)
        EXPECT_EQ(alloc_2d_floats(d[0], d[1]), nullptr) << d[0] << "x" << d[1];
}

TEST(FloatMatrix, NewMatrixIsZeroFilled) {
    float** m = alloc_2d_floats(3, 4);
    ASSERT_NE(m, nullptr);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m[r][c], 0.0f);
    // The row count passed here must be the one given at allocation: the float** itself does not
    // carry it, and each row is a block of its own.
    free_2d_float(m, 3);
}

TEST(FloatMatrix, FailingAllocationAtAnyPointLeavesNothingAndGivesNull) {
    // Allocation 1 is the row table, 2..4 the rows; whichever fails, the result is null (and
    // the leak checkers of the sanitizer build see nothing left over).
    for (long failing = 1; failing <= 4; ++failing) {
        SetAllocFailureCountdown(failing);
        EXPECT_EQ(alloc_2d_floats(3, 4), nullptr) << "failing allocation " << failing;
        // A countdown of 0 switches the forced failure off, so later allocations succeed again.
        SetAllocFailureCountdown(0);
    }
}

TEST(FloatMatrix, FreeIgnoresNullAndNonPositiveRows) {
    free_2d_float(nullptr, 3);
    float** m = alloc_2d_floats(1, 1);
    free_2d_float(m, 0); // does nothing: the matrix is still ours
    free_2d_float(m, 1);
}

TEST(CNeuralLifetime, CreationFailsCleanlyWhenMemoryIsShort) {
    // Creation needs at least two allocations, and losing either one must give null, not a
    // half-built network.
    for (long failing = 1; failing <= 2; ++failing) {
        SetAllocFailureCountdown(failing);
        EXPECT_EQ(CreateEmptyNet(), nullptr);
        SetAllocFailureCountdown(0);
    }
    CNeural* net = CreateEmptyNet();
    ASSERT_NE(net, nullptr);
    // In a fresh network the bits 0x1 (dynamic arrays) and 0x2 (owns its data matrix) are both
    // clear.
    EXPECT_EQ(net->istate, 0x4);
    EXPECT_NE(net->params, nullptr);
    EXPECT_EQ(net->params->options, 0);
    LogCapture log;
    delete net;
}

// One network state and the exact lines its destructor writes. The lines depend on the counts and
// the bits of istate together, so each case sets both.
struct DestroyCase {
    const char* what;
    int istate;
    int nin, nhid, nout;
    bool withDataMat;
    const char* log;
};

// The size line appears only for a dimensioned network, and bits 0x1 and 0x2 add the lines for the
// dynamic arrays and the data matrix. With no outputs even the dynamic line is left out although
// 0x1 is set, and 0x2 without an attached matrix adds nothing.
const DestroyCase kDestroyCases[] = {
    {"before N1", 0x4, 0, 0, 0, false, "CNeural destructor\nDone deleting CNeural\n"},
    {"flag value 0", 0x4, 2, 3, 1, true,
     "CNeural destructor\n   Destroying in=2 hid=3 out=1\nDone deleting CNeural\n"},
    {"flag value 3", 0x7, 2, 3, 1, true,
     "CNeural destructor\n   Destroying in=2 hid=3 out=1\n   Destroy dynamic\n   Destroy DM\n"
     "CDataMat DeleteContents istate=8003\nCDataMat Delete Arrays\nDone deleting CNeural\n"},
    {"owns data matrix but none attached", 0x6, 1, 1, 1, false,
     "CNeural destructor\n   Destroying in=1 hid=1 out=1\nDone deleting CNeural\n"},
    {"no outputs", 0x5, 2, 3, 0, true, "CNeural destructor\nDone deleting CNeural\n"},
};

// Builds the arrays that section N1 would create for these counts and flags.
CNeural* Dimensioned(const DestroyCase& c) {
    // Without a data matrix the network starts empty and gets its arrays separately; the all-zero
    // case gets none, as before N1 is read.
    CNeural* net = c.withDataMat ? MakeNet(c.nin, c.nhid, c.nout) : CreateEmptyNet();
    if (!c.withDataMat && c.nout + c.nin + c.nhid > 0)
        AllocateNetArrays(net, c.nin, c.nhid, c.nout);
    // Set after the arrays are built, so that the state of the case replaces whatever building
    // left there.
    net->istate = c.istate;
    if (c.istate & 0x1) {
        for (float** v : {&net->dhid1, &net->dhid2, &net->dhid3})
            *v = alloc_floats(c.nhid);
        for (float** v : {&net->dout1, &net->dout2, &net->dout3, &net->dout4})
            *v = alloc_floats(c.nout);
        // The matrices have a row for each receiving unit. In the case without outputs dw_ih is 3
        // by 2, while dw_ho and dw_io have 0 rows and so stay null, which the destructor must
        // accept.
        net->dw_ih = alloc_2d_floats(c.nhid, c.nin);
        net->dw_ho = alloc_2d_floats(c.nout, c.nhid);
        net->dw_io = alloc_2d_floats(c.nout, c.nin);
    }
    return net;
}

TEST(CNeuralLifetime, DestructorWritesTheLinesOfEachState) {
    for (const DestroyCase& c : kDestroyCases) {
        CNeural* net = Dimensioned(c);
        // Capture begins once the network is built, so that lines written while building it are
        // not compared.
        LogCapture log;
        delete net; // the sanitizer build checks that every array is released, whatever the log
                    // says
        EXPECT_EQ(log.Read(), c.log) << c.what;
    }
}

TEST(CDataMatLifetime, NewDataMatrixIsEmptyAndLogged) {
    LogCapture log;
    CDataMat* dm = new CDataMat;
    // Take also empties the log, so the later Read sees only the lines of DeleteContents.
    EXPECT_EQ(log.Take(), "CDataMat null constructor\nZeroall\n");
    EXPECT_EQ(dm->istate, 1);
    EXPECT_EQ(dm->dmword, 4);
    EXPECT_EQ(dm->nvars + dm->npat + dm->ntest + dm->nin + dm->nout, 0);
    EXPECT_EQ(dm->npatRead + dm->ntestRead, 0);
    for (auto& t : dm->titles)
        EXPECT_EQ(t[0], '\0');
    EXPECT_EQ(dm->incols, nullptr);
    EXPECT_EQ(dm->trainIn, nullptr);
    dm->DeleteContents();
    EXPECT_EQ(log.Read(), "CDataMat DeleteContents istate=1\nCDataMat Delete Arrays\n");
}

TEST(CDataMatLifetime, FullDataMatrixReleasesEveryArray) {
    LogCapture log;
    CDataMat* dm = new CDataMat;
    dm->istate = 0x88f7;
    // These counts must agree with the arrays below: the training and test matrices have one row
    // per input or output column and one entry per pattern, so trainIn is nin by npat, 2 by 4.
    dm->nvars = 3, dm->nin = 2, dm->nout = 1, dm->npat = 4, dm->ntest = 2;
    dm->vars = static_cast<ColumnDesc*>(ZeroAlloc(3, sizeof(ColumnDesc)));
    dm->d4vals = alloc_ints(3);
    dm->d5vals = alloc_ints(3);
    dm->incols = static_cast<ColumnDesc*>(ZeroAlloc(2, sizeof(ColumnDesc)));
    dm->outcols = static_cast<ColumnDesc*>(ZeroAlloc(1, sizeof(ColumnDesc)));
    dm->trainIn = alloc_2d_floats(2, 4);
    dm->trainOut = alloc_2d_floats(1, 4);
    dm->testIn = alloc_2d_floats(2, 2);
    dm->testOut = alloc_2d_floats(1, 2);
    // The pattern comes first and the column second, the reverse of the storage order: pattern 3
    // of column 1 lands in trainIn[1][3].
    dm->SetTrainIn(3, 1, 7.0f);
    EXPECT_EQ(dm->trainIn[1][3], 7.0f);
    log.Take();
    dm->DeleteContents();
    EXPECT_EQ(log.Read(), "CDataMat DeleteContents istate=88f7\nCDataMat Delete Arrays\n");
}

struct ScaleCase {
    char kind;
    float scale, offset, x;
    float scaled;   // ScaleValue
    float unscaled; // UnscaleValue of x
};

// Scaling is (x + offset) * scale and unscaling is x / scale - offset. For the first row (4 + 2) *
// 0.5 = 3 and 4 / 0.5 - 2 = 6.
const ScaleCase kScaleCases[] = {
    {'I', 0.5f, 2.0f, 4.0f, 3.0f, 6.0f},
    {'O', 0.5f, 2.0f, 3.0f, 2.5f, 4.0f},
    {'I', 0.25f, -1.0f, 5.0f, 1.0f, 21.0f},
    {'O', 0.5f, 2.0f, 0.0f, 1.0f, 0.0f}, // zero output stays zero, not -offset
    {'i', 0.5f, 2.0f, 4.0f, 4.0f, 4.0f}, // lower-case kinds select nothing
    {'o', 0.5f, 2.0f, 4.0f, 4.0f, 4.0f},
    {'X', 0.5f, 2.0f, 4.0f, 4.0f, 4.0f},
};

TEST(Scaling, ExamplesThroughInputAndOutputColumns) {
    LogCapture log;
    CNeural* net = MakeNet(1, 1, 1);
    for (const ScaleCase& c : kScaleCases) {
        // Both columns get the numbers of the case, so an unknown kind has real scaling at hand
        // and must still return x unchanged.
        for (ColumnDesc* col : {&net->datamat->incols[0], &net->datamat->outcols[0]}) {
            col->scale = c.scale;
            col->offset = c.offset;
        }
        EXPECT_EQ(ScaleValue(net->datamat, c.x, c.kind, 0), c.scaled) << c.kind << " " << c.x;
        EXPECT_EQ(UnscaleValue(net->datamat, c.x, c.kind, 0), c.unscaled) << c.kind << " " << c.x;
    }
    // An output of zero is returned as it came, sign included, whereas NaN does not equal zero and
    // passes through the arithmetic.
    EXPECT_TRUE(std::signbit(UnscaleValue(net->datamat, -0.0f, 'O', 0)));
    EXPECT_TRUE(std::isnan(UnscaleValue(net->datamat, NAN, 'O', 0)));
    net->datamat->outcols[0].scale = 0.0f;
    // A zero scale is not guarded against: 1 / 0 gives infinity, and subtracting the offset leaves
    // it infinite.
    EXPECT_TRUE(std::isinf(UnscaleValue(net->datamat, 1.0f, 'O', 0)));
    EXPECT_EQ(ScaleValue(net->datamat, 1.0f, 'O', 0), 2.0f * 0.0f);
    // A column the data matrix does not have is never read.
    EXPECT_EQ(ScaleValue(net->datamat, 9.0f, 'I', 1), 9.0f);
    // Index -1 lies before the first column, as 1 above lies just past the only one; both return
    // the value as given.
    EXPECT_EQ(UnscaleValue(net->datamat, 9.0f, 'O', -1), 9.0f);
    delete net;
}

} // namespace
