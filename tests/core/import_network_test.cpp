// The network block: section tags, weight orders, dynamic arrays, N13, and a complete load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/load_net.h"
#include "import/net_block.h"
#include "model/data_mat.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/log_capture.h"

namespace {

// The data-matrix lines come before "Finished import NN" because N99 hands over to the data-matrix
// import while the network import is still running.
const std::string kLoadedLog = "Start import params\nLoading neural\nCDataMat null constructor\n"
                               "Zeroall\nStart import DM\nFinished import DM\nFinished import NN\n";

// Owns the network of a load that should succeed, and deletes it with the log captured. A
// constructor cannot use ASSERT_NE, which returns from the function, so a failed load is only
// recorded here and each test must check net before using it.
struct Loaded {
    CNeural* net;
    explicit Loaded(const std::vector<std::string>& lines) {
        EnnLoad load = LoadEnn(lines);
        net = load.net;
        EXPECT_NE(net, nullptr) << load.reason;
    }
    ~Loaded() {
        LogCapture quiet;
        delete net;
    }
};

} // namespace

// This only extracts the number and does no range check: "N" gives 0 and "N100" gives 100.
// Refusing numbers without a section is left to the import, as NetworkTagsThatNameNoSectionFail
// checks.
TEST(NetSection, MapsTheNumberBehindN) {
    const struct {
        const char* tag;
        int section;
    } cases[] = {{"N1", 1},     {"N01", 1},  {"N1x", 1}, {"N", 0},   {"N13", 13}, {"N99", 99},
                 {"N100", 100}, {"N-2", -2}, {"X1", -1}, {"n1", -1}, {"P01", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(NetSection(c.tag), c.section) << c.tag;
}

TEST(ImportNetwork, CompleteLoadWritesTheLoadLinesAndKeepsTheCounts) {
    std::vector<std::string> lines = MinimalModel(2, 3, 1);
    // The numbers are the flag, inputs, hidden units, outputs and one extra integer, which is kept
    // in n1extra.
    lines[4] = "N01 2 2 3 1 77";
    EnnLoad load = LoadEnn(lines);
    ASSERT_NE(load.net, nullptr) << load.reason;
    EXPECT_EQ(load.log, kLoadedLog);
    EXPECT_EQ(load.reason, "");
    CNeural* net = load.net;
    // The flag value 2 from N1 plus 0x4. Flags 0 and 3 give 0x4 and 0x7 in the same way.
    EXPECT_EQ(net->istate, 0x6);
    EXPECT_EQ(net->nin, 2);
    EXPECT_EQ(net->nhid, 3);
    EXPECT_EQ(net->nout, 1);
    EXPECT_EQ(net->n1extra, 77);
    ASSERT_NE(net->datamat, nullptr);
    EXPECT_EQ(net->hidquad, nullptr);
    EXPECT_EQ(net->outquad, nullptr);
    EXPECT_EQ(net->dhid1, nullptr);
    LogCapture log;
    // Deleted by hand instead of through Loaded, because the lines written during destruction are
    // themselves checked.
    delete net;
    EXPECT_EQ(log.Read(), DestroyLines(2, 3, 1, 0x2, 0x8083));
}

// N2 lists the weights input by input, but w_ih is indexed by hidden unit first, so w_ih[h][i] is
// value i * 3 + h of the section: w_ih[2][1] is value 5 counted from zero, which is 6. N4 and N12
// are already in storage order. The sections are deliberately out of numerical order, which the
// import accepts.
TEST(ImportNetwork, WeightsLandInStorageOrderWithN2Transposed) {
    std::vector<std::string> lines = MinimalModel(2, 3, 2);
    InsertBefore(&lines, "N99", Section("N2", {1, 2, 3, 4, 5, 6}));
    InsertBefore(&lines, "N99", Section("N4", {11, 12, 13, 14, 15, 16}));
    InsertBefore(&lines, "N99", Section("N12", {21, 22, 23, 24}));
    InsertBefore(&lines, "N99", Section("N3", {31, 32, 33}));
    InsertBefore(&lines, "N99", Section("N5", {41, 0.1}));
    Loaded loaded(lines);
    CNeural* net = loaded.net;
    ASSERT_NE(net, nullptr);
    const float w_ih[3][2] = {{1, 4}, {2, 5}, {3, 6}};
    for (int h = 0; h < 3; ++h)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(net->w_ih[h][i], w_ih[h][i]) << h << "," << i;
    const float w_ho[2][3] = {{11, 12, 13}, {14, 15, 16}};
    for (int o = 0; o < 2; ++o)
        for (int h = 0; h < 3; ++h)
            EXPECT_EQ(net->w_ho[o][h], w_ho[o][h]);
    const float w_io[2][2] = {{21, 22}, {23, 24}};
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(net->w_io[o][i], w_io[o][i]);
    EXPECT_EQ(net->hidbias[2], 33.0f);
    EXPECT_EQ(net->outbias[1], 0.1f);
    // No section fills the unit activations, so they must start at zero.
    EXPECT_EQ(net->inputs[1], 0.0f);
    EXPECT_EQ(net->hidden[2], 0.0f);
    EXPECT_EQ(net->outputs[1], 0.0f);
}

// The second N3 starts again at the first bias, so the later section wins and nothing is appended.
TEST(ImportNetwork, RepeatedSectionOverwrites) {
    std::vector<std::string> lines = MinimalModel(1, 2, 1);
    InsertBefore(&lines, "N99", Section("N3", {1, 2}));
    InsertBefore(&lines, "N99", Section("N3", {5, 6}));
    Loaded loaded(lines);
    ASSERT_NE(loaded.net, nullptr);
    EXPECT_EQ(loaded.net->hidbias[0], 5.0f);
    EXPECT_EQ(loaded.net->hidbias[1], 6.0f);
}

// Only the flag's bit of value 1 matters for these arrays. Flag 0 leaves them null, while flag 3
// creates them along with the bit of value 2.
TEST(ImportNetwork, FlagBit1DecidesTheDynamicArrays) {
    {
        std::vector<std::string> lines = MinimalModel(1, 2, 2);
        ReplaceLine(&lines, "N1 ", "N1 0 1 2 2 0");
        Loaded loaded(lines);
        ASSERT_NE(loaded.net, nullptr);
        EXPECT_EQ(loaded.net->istate, 0x4);
        EXPECT_EQ(loaded.net->dhid1, nullptr);
        EXPECT_EQ(loaded.net->dw_ih, nullptr);
        EXPECT_EQ(loaded.net->dout4, nullptr);
    }
    std::vector<std::string> lines = MinimalModel(1, 2, 2);
    ReplaceLine(&lines, "N1 ", "N1 3 1 2 2 0");
    for (const char* line :
         {"N6 6 0.5", "N7 7 0.5", "N8 8 0.5", "N9 9 0.25", "N10 10 0.25", "N11 11 0.25"})
        InsertBefore(&lines, "N99", line);
    Loaded loaded(lines);
    CNeural* net = loaded.net;
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->istate, 0x7);
    EXPECT_EQ(net->dhid1[0], 6.0f);
    EXPECT_EQ(net->dhid2[0], 7.0f);
    EXPECT_EQ(net->dhid3[1], 0.5f);
    EXPECT_EQ(net->dout1[0], 9.0f);
    EXPECT_EQ(net->dout3[0], 10.0f);
    EXPECT_EQ(net->dout4[0], 11.0f);
    EXPECT_EQ(net->dout4[1], 0.25f);
    // dout2 has no section of its own: N9 fills dout1, N10 fills dout3 and N11 fills dout4. Like
    // the dw_ arrays, it is created with the others and must read as zero.
    ASSERT_NE(net->dout2, nullptr);
    EXPECT_EQ(net->dout2[1], 0.0f);
    ASSERT_NE(net->dw_ih, nullptr);
    ASSERT_NE(net->dw_ho, nullptr);
    ASSERT_NE(net->dw_io, nullptr);
    EXPECT_EQ(net->dw_ho[1][1], 0.0f);
}

// N13 has no counts of its own. It takes one real per hidden unit and then one per output, here 2
// + 1 = 3. The N5 behind it would be misread if N13 took one value too many or too few.
TEST(ImportNetwork, N13ReadsHiddenThenOutputQuadraticWeights) {
    std::vector<std::string> lines = MinimalModel(1, 2, 1);
    InsertBefore(&lines, "N99", Section("N13", {1.5, 2.5, 3.5}));
    InsertBefore(&lines, "N99", Section("N5", {9}));
    Loaded loaded(lines);
    ASSERT_NE(loaded.net, nullptr);
    EXPECT_EQ(loaded.net->hidquad[0], 1.5f);
    EXPECT_EQ(loaded.net->hidquad[1], 2.5f);
    EXPECT_EQ(loaded.net->outquad[0], 3.5f);
    EXPECT_EQ(loaded.net->outbias[0], 9.0f) << "N13 read exactly three reals";
}

TEST(ImportNetwork, QuadraticOptionsWithoutN13LoadWithAbsentArrays) {
    std::vector<std::string> lines = MinimalModel(1, 1, 1);
    // 6144 is 0x1800. Setting these options does not create the quadratic arrays; N13 does.
    lines[1] = "P01 6144 0 0 0 0 0";
    Loaded loaded(lines);
    ASSERT_NE(loaded.net, nullptr);
    EXPECT_EQ(loaded.net->params->options, 0x1800);
    EXPECT_EQ(loaded.net->hidquad, nullptr);
    loaded.net->Compute(); // the forward pass takes the absent weights as zero
}

// The sections are sized to fit the shape: N4 has one value per hidden unit, N12 one per input,
// and N2 none, since one factor of its size is zero. A tag with no values behind it is still
// valid. w_ih then stays null, and Compute must cope with that.
TEST(ImportNetwork, NoInputsOrNoHiddenUnitsAreLegitimate) {
    for (auto shape : {std::vector<int>{0, 2, 1}, std::vector<int>{2, 0, 1}}) {
        std::vector<std::string> lines = MinimalModel(shape[0], shape[1], shape[2]);
        InsertBefore(&lines, "N99", Section("N4", std::vector<double>(shape[1], 1.0)));
        InsertBefore(&lines, "N99", Section("N12", std::vector<double>(shape[0], 1.0)));
        InsertBefore(&lines, "N99", Section("N2", {}));
        Loaded loaded(lines);
        ASSERT_NE(loaded.net, nullptr);
        EXPECT_EQ(loaded.net->w_ih, nullptr);
        loaded.net->Compute();
    }
}

// D1 is a valid tag only behind N99, so it fails here too. The partly built network is destroyed
// before the error line is written. The log has no CDataMat lines because the data matrix is not
// created until N99 is reached.
TEST(ImportNetwork, NetworkTagsThatNameNoSectionFail) {
    for (const char* tag : {"N0", "N14", "N98", "N100", "X1", "D1", "N"}) {
        std::vector<std::string> lines = MinimalModel(1, 1, 1);
        InsertBefore(&lines, "N99", tag);
        EnnLoad load = LoadEnn(lines);
        EXPECT_EQ(load.net, nullptr) << tag;
        EXPECT_EQ(load.log, "Start import params\nLoading neural\n" +
                                DestroyLines(1, 1, 1, 0x2, -1) + "Error importing network\n")
            << tag;
        EXPECT_EQ(load.reason,
                  "\"" + std::string(tag) + "\" is no network section (line 6, token 33)");
    }
}

// With a line end, N99 is recognised and an empty data-matrix block follows. That block succeeds
// by itself, and the load fails later, when its 0 columns are compared with the network's 1 and 1.
// Without a separator the tag does not count, so the data matrix is never created and the reason
// is a missing N99.
TEST(ImportNetwork, N99MustBeFollowedByASeparator) {
    std::vector<std::string> lines = MinimalModel(1, 1, 1);
    lines.resize(6); // up to and including N99
    EnnLoad withLineEnd = LoadEnn(lines, LineEnd::kCrLf, true);
    EXPECT_EQ(withLineEnd.net, nullptr) << "an empty data matrix does not describe the columns";
    EXPECT_EQ(withLineEnd.log,
              "Start import params\nLoading neural\nCDataMat null constructor\n"
              "Zeroall\nStart import DM\nFinished import DM\nFinished import NN\n" +
                  DestroyLines(1, 1, 1, 0x2, 0x1) + "Error importing network\n");
    EXPECT_EQ(withLineEnd.reason,
              "the data matrix has 0 input and 0 output columns; the network needs 1 and 1 "
              "(line 6, token 33)");

    EnnLoad withoutLineEnd = LoadEnn(lines, LineEnd::kCrLf, false);
    EXPECT_EQ(withoutLineEnd.net, nullptr);
    EXPECT_EQ(withoutLineEnd.log, "Start import params\nLoading neural\n" +
                                      DestroyLines(1, 1, 1, 0x2, -1) + "Error importing network\n");
    EXPECT_EQ(withoutLineEnd.reason, "end of file before N99 (line 6, token 33)");
}
