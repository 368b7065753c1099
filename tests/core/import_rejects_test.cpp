// Files that break the rules between sections, or would make the loader guess, fail to load
// with the log lines of a failed import and a reason that points at the place.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "import/load_budget.h"
#include "model/data_mat.h"
#include "model/evaluate.h"
#include "model/memory.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/log_capture.h"

namespace {

// The parameter block and N1 are valid in these cases, so the failure comes from blockLines or
// from how they fit the network. As no network is returned, dmState is checked through the
// destructor's log lines.
struct RejectCase {
    const char* name;
    std::vector<std::string> blockLines; // lines behind N99
    int dmState;                         // the data matrix's istate when it is destroyed
    std::string reason;                  // how the reason begins
};

// Parameter block, N1 with flag value 2 and one unit per layer, N99, then the case's lines.
std::vector<std::string> WithNetwork(const std::vector<std::string>& blockLines, int nin = 1) {
    std::vector<std::string> lines = ParamLines();
    lines.push_back("N1 2 " + std::to_string(nin) + " 1 1 0");
    lines.push_back("N99");
    lines.insert(lines.end(), blockLines.begin(), blockLines.end());
    return lines;
}

// blockReadFine: the block itself was read to its end, and the check of what evaluation needs
// failed behind it.
std::string FailedBlockLog(int nin, int dmState, bool blockReadFine) {
    // The data matrix is constructed after N99, so its lines follow "Loading neural". "Finished
    // import NN" is logged even when the block fails, whereas "Finished import DM" needs the block
    // read to its end.
    return std::string("Start import params\nLoading neural\nCDataMat null constructor\n"
                       "Zeroall\nStart import DM\n") +
           (blockReadFine ? "Finished import DM\n" : "") + "Finished import NN\n" +
           DestroyLines(nin, 1, 1, 0x2, dmState) + "Error importing network\n";
}

// The order is flags, variables, patterns, inputs, outputs. The leading 2 is the flag bit 0x2 that
// D3 and D5 need, and the second 2 is the number of variables.
const std::string kD1 = "D1 2 2 1 1 1 0 0 0"; // variables, one pattern, one input, one output
// The variable count stays 2 and just the flag is cleared, so D3 and D5 must fail on the flag and
// not on an index or count.
const std::string kD1NoVars = "D1 0 2 1 1 1 0 0 0";
// The first number is the column index, the fourth the scale and the fifth the offset, so this
// describes input 0 with scale 1 and offset 0, and kD7 does the same for output 0.
const std::string kD6 = "D6 0 0 0 1 0 0 0 I in in";
const std::string kD7 = "D7 0 0 0 1 0 0 0 O out out";

// Pass blockReadFine when the block is complete and the later check against the network is what
// fails; it adds one line to the expected log.
void ExpectRejected(const RejectCase& c, bool finalLineEnd, int nin = 1,
                    bool blockReadFine = false) {
    EnnLoad load = LoadEnn(WithNetwork(c.blockLines, nin), LineEnd::kCrLf, finalLineEnd);
    EXPECT_EQ(load.net, nullptr) << c.name;
    EXPECT_EQ(load.log, FailedBlockLog(nin, c.dmState, blockReadFine)) << c.name;
    EXPECT_EQ(load.reason.rfind(c.reason, 0), 0u) << c.name << ": " << load.reason;
    // Reached when the load wrongly succeeded. The network is freed with its log lines captured,
    // so the remaining cases can still run.
    if (load.net) {
        LogCapture quiet;
        delete load.net;
    }
}

} // namespace

TEST(ImportRejects, SectionsBeforeTheSectionsTheyDependOn) {
    const RejectCase cases[] = {
        {"D3 before D1", {"D3 0 0 0 1 0 0 0 U a b"}, 0x1, "section D3 before D1"},
        {"D4 before D1", {"D4 1 2"}, 0x1, "section D4 before D1"},
        {"D6 before D1", {kD6}, 0x1, "section D6 before D1"},
        {"D8 before D1", {"D8 1"}, 0x1, "section D8 before D1"},
        {"row before D1", {"M 1 2"}, 0x1, "D0/M pattern row before D1"},
        {"T before D1", {"T 1 2"}, 0x1, "T pattern row before D1"},
        {"D3 without vars",
         {kD1NoVars, "D3 0 0 0 1 0 0 0 U a b"},
         0x8007,
         "section D3 needs bit 0x2 in the D1 flags"},
        {"D5 without vars", {kD1NoVars, "D5 1 2"}, 0x8007, "section D5 needs bit 0x2"},
        {"row before its columns",
         {kD1, kD6, "M 1 2", kD7},
         0x8087,
         "D0/M pattern row before every column has its D6/D7 line (line 9, token 54)"},
        {"T without D8", {kD1, kD6, kD7, "T 1 2"}, 0x8087, "T pattern row 1 beyond the 0"},
        {"T after D8 0", {kD1, kD6, kD7, "D8 0", "T 1 2"}, 0x8087, "T pattern row 1 beyond"},
    };
    for (const RejectCase& c : cases)
        ExpectRejected(c, true);
}

TEST(ImportRejects, RowsBeyondTheirCountsAndIndicesOutOfRange) {
    // D0 and M feed one counter, so M followed by D0 is row 2. Indices run from 0 to count - 1:
    // one input allows 0..0, two variables 0..1, and no variables give the empty range 0..-1,
    // which refuses even index 0. A refused index leaves the state at 0x8007, without the
    // descriptor bit 0x80. With npat 0 the bit 0x4 stays clear (0x8083), but with -5 it is set
    // (0x8087).
    const RejectCase cases[] = {
        {"second training row",
         {kD1, kD6, kD7, "M 1 2", "D0 3 4"},
         0x8087,
         "D0/M pattern row 2 beyond the 1 declared"},
        {"rows with npat 0",
         {"D1 2 2 0 1 1 0 0 0", kD6, kD7, "M 1 2"},
         0x8083,
         "D0/M pattern row 1 beyond the 0 declared"},
        {"second test row",
         {kD1, kD6, kD7, "D8 1", "T 1 2", "T 3 4"},
         0x8887,
         "T pattern row 2 beyond the 1 declared"},
        {"D6 index = nin",
         {kD1, "D6 1 0 0 1 0 0 0 I a b"},
         0x8007,
         "D6 descriptor index 1 outside 0..0"},
        {"D7 negative index",
         {kD1, "D7 -1 0 0 1 0 0 0 O a b"},
         0x8007,
         "D7 descriptor index -1 outside 0..0"},
        {"D3 index = nvars",
         {kD1, "D3 2 0 0 1 0 0 0 U a b"},
         0x8007,
         "D3 descriptor index 2 outside 0..1"},
        {"D3 with no variables",
         {"D1 2 0 1 1 1 0 0 0", "D3 0 0 0 1 0 0 0 U a b"},
         0x8007,
         "D3 descriptor index 0 outside 0..-1"},
        // A negative count declares no set: its first row is already beyond it.
        {"rows with npat negative",
         {"D1 2 2 -5 1 1 0 0 0", kD6, kD7, "M 1 2"},
         0x8087,
         "D0/M pattern row 1 beyond the 0 declared"},
        {"test rows with ntest negative",
         {kD1, kD6, kD7, "D8 -3", "T 1 2"},
         0x8887,
         "T pattern row 1 beyond the 0 declared"},
    };
    for (const RejectCase& c : cases)
        ExpectRejected(c, true);
}

TEST(ImportRejects, RepeatedAndNegativeOrAbsurdCounts) {
    // A refused D1 leaves the state at 0x1 and a refused D8 leaves it at 0x8007, so counts are
    // checked before the state changes. The repeated "D8 0" fails although the first declared
    // nothing, so a repeat cannot be detected from a non-zero count. In the nout case npat is -4
    // as well, but the reason names just the counts that must not be negative. 99999999999 does
    // not fit 32 bits and must still end at the budget check.
    const RejectCase cases[] = {
        {"second D1", {kD1, kD1}, 0x8007, "second D1 section"},
        {"second D8", {kD1, "D8 0", "D8 0"}, 0x8007, "second D8 section"},
        // Negative pattern counts load (see NegativePatternCountsLoadWithoutTheirMatrices);
        // every other negative count has no meaning and fails.
        {"negative nvars",
         {"D1 2 -1 1 1 1 0 0 0"},
         0x1,
         "D1 counts vars=-1 in=1 out=1: none may be negative"},
        {"negative nin",
         {"D1 2 2 1 -1 1 0 0 0"},
         0x1,
         "D1 counts vars=2 in=-1 out=1: none may be negative"},
        {"negative nout",
         {"D1 0 2 -4 1 -2147483648 0 0 0"},
         0x1,
         "D1 counts vars=2 in=1 out=-2147483648: none may be negative"},
        {"absurd npat",
         {"D1 2 2 99999999 1 1 0 0 0"},
         0x1,
         "the D1 arrays need more than the 256 MiB a load may use"},
        {"absurd nvars", {"D1 2 2147483647 1 1 1 0 0 0"}, 0x1, "the D1 arrays need more"},
        {"absurd nin", {"D1 0 0 1 99999999999 1 0 0 0"}, 0x1, "the D1 arrays need more"},
        {"absurd D8", {kD1, "D8 2000000000"}, 0x8007, "the D8 arrays need more"},
    };
    for (const RejectCase& c : cases)
        ExpectRejected(c, true);
}

namespace {

// The network of the forward pass's worked example behind its data matrix: the data values 0.5
// and 1.5 are the network inputs 0.25 and 0.5 (input scales 0.5 and 1, offsets 0 and -1), whose
// output 0.825758278 comes back through the output scale 0.5 as 1.65151656.
std::vector<std::string> WorkedExampleWith(const std::vector<std::string>& blockLines) {
    // The first entry must be the D1 line, so blockLines may not be empty. It is split off because
    // the descriptors have to follow D1 and come before pattern rows. The hidden unit is the
    // logistic function of 1*0.25 + 2*0.5 + 0.5 = 1.75, or 0.851953, and the output that of
    // 3*0.851953 - 1 = 1.555858, or 0.825758.
    std::vector<std::string> lines = ParamLines();
    const std::vector<std::string> net = {"N1 2 2 1 1 0",
                                          Section("N2", {1, 2}),
                                          Section("N3", {0.5}),
                                          Section("N4", {3}),
                                          Section("N5", {-1}),
                                          "N99",
                                          blockLines.front(),
                                          "D6 0 0 0 0.5 0 0 0 I a a",
                                          "D6 1 0 0 1 -1 0 0 I b b",
                                          "D7 0 0 0 0.5 0 0 0 O g g"};
    lines.insert(lines.end(), net.begin(), net.end());
    lines.insert(lines.end(), blockLines.begin() + 1, blockLines.end());
    return lines;
}

} // namespace

// A negative npat or ntest declares no set: the file loads with the matrices absent, keeps the
// count as written and the istate bit any non-zero count sets, evaluates as without patterns,
// and is destroyed without touching the absent matrices and without leaking.
TEST(ImportRejects, NegativePatternCountsLoadWithoutTheirMatrices) {
    // The two sets are independent: a negative npat does not stop a T row from loading, nor a
    // negative ntest an M row. A row has three values here, two inputs and one output. -2147483648
    // is included because it has no positive counterpart in 32 bits, so code that negates the
    // count would go wrong on it.
    const struct {
        const char* name;
        std::vector<std::string> blockLines; // D1 first, then what follows the descriptors
        int npat;
        int ntest;
        int dmState;
        bool hasTrain; // trainIn and trainOut exist
        bool hasTest;
        int npatRead;
    } cases[] = {
        {"npat negative", {"D1 2 3 -5 2 1 0 0 0"}, -5, 0, 0x8087, false, false, 0},
        {"ntest negative",
         {"D1 2 3 1 2 1 0 0 0", "M 0.5 1.5 1.6", "D8 -3"},
         1,
         -3,
         0x8887,
         true,
         false,
         1},
        {"both negative", {"D1 2 3 -1 2 1 0 0 0", "D8 -1"}, -1, -1, 0x8887, false, false, 0},
        {"both the most negative",
         {"D1 2 3 -2147483648 2 1 0 0 0", "D8 -2147483648"},
         INT32_MIN,
         INT32_MIN,
         0x8887,
         false,
         false,
         0},
        {"npat negative with test rows",
         {"D1 2 3 -7 2 1 0 0 0", "D8 1", "T 0.5 1.5 1.7"},
         -7,
         1,
         0x8887,
         false,
         true,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken inside the loop, before the load, so that a leak is charged to the case that
        // caused it.
        const long before = LiveAllocationCount();
        EnnLoad load = LoadEnn(WorkedExampleWith(c.blockLines));
        ASSERT_NE(load.net, nullptr) << load.reason;
        EXPECT_EQ(load.log, "Start import params\nLoading neural\nCDataMat null constructor\n"
                            "Zeroall\nStart import DM\nFinished import DM\nFinished import NN\n");
        const CDataMat* dm = load.net->datamat;
        EXPECT_EQ(dm->npat, c.npat);
        EXPECT_EQ(dm->ntest, c.ntest);
        EXPECT_EQ(dm->istate, c.dmState);
        EXPECT_EQ(dm->trainIn != nullptr, c.hasTrain);
        EXPECT_EQ(dm->trainOut != nullptr, c.hasTrain);
        EXPECT_EQ(dm->testIn != nullptr, c.hasTest);
        EXPECT_EQ(dm->testOut != nullptr, c.hasTest);
        EXPECT_EQ(dm->npatRead, c.npatRead);
        // The one case with test matrices has exactly one T row, so the expected count follows
        // from hasTest.
        EXPECT_EQ(dm->ntestRead, c.hasTest ? 1 : 0);

        const double values[] = {0.5, 1.5};
        double result = 0.0;
        ASSERT_EQ(EvaluateNumbers(load.net, values, 2, &result), EvalStatus::Ok);
        // Undoing the output scale 0.5 is a multiplication by 2. The float is widened first and
        // doubling is exact in binary, so the results can be compared without a tolerance.
        EXPECT_EQ(result, 2.0 * static_cast<double>(0.825758278f));

        LogCapture log;
        delete load.net;
        // Here 2, 1, 1 are the unit counts from N1 and 0x2 its flags; the state shows that the
        // count bits survive until destruction.
        EXPECT_EQ(log.Read(), DestroyLines(2, 1, 1, 0x2, c.dmState));
        EXPECT_EQ(LiveAllocationCount(), before);
    }
}

// A smaller budget (the fuzzer's) is checked the same way, names itself in the reason, and ends
// with a call that restores the default.
TEST(ImportRejects, SmallerLoadBudgetRefusesWhatTheDefaultTakes) {
    // 400000 patterns with one input and one output are 800000 values. At two bytes or more apiece
    // they exceed the 1048576 bytes of the small budget.
    const RejectCase large = {"400000 patterns",
                              {"D1 2 2 400000 1 1 0 0 0"},
                              0x1,
                              "the D1 arrays need more than the 1 MiB a load may use"};
    // The budget stays in force for later loads, so it has to be restored before the test ends or
    // other tests would run under 1 MiB.
    SetLoadBudget(int64_t{1} << 20);
    EXPECT_EQ(LoadBudget(), int64_t{1} << 20);
    ExpectRejected(large, true);
    SetLoadBudget(0); // out of range: the default again
    EXPECT_EQ(LoadBudget(), kLoadBudgetBytes);
    // Under the default budget the same block gets past its counts (and ends too early).
    EnnLoad load = LoadEnn(WithNetwork(large.blockLines), LineEnd::kCrLf, true);
    EXPECT_EQ(load.reason.find("MiB"), std::string::npos) << load.reason;
    if (load.net) {
        LogCapture quiet;
        delete load.net;
    }
    // One byte above the default is also out of range, so a caller can lower the budget but not
    // raise it.
    SetLoadBudget(kLoadBudgetBytes + 1);
    EXPECT_EQ(LoadBudget(), kLoadBudgetBytes);
}

TEST(ImportRejects, FileEndingInsideAnythingButAPatternRow) {
    // Unlike the parameter block, these sections fail as soon as a value is missing. D2, D3 and D6
    // have set their state bits by then (0x71, 0x8087), while a cut D4 or D5 leaves 0x8007.
    const RejectCase cases[] = {
        {"inside D1", {"D1 2 2 1"}, 0x1, "end of file inside section D1"},
        {"inside D2", {"D2 a b"}, 0x71, "end of file inside section D2"},
        {"inside D3", {kD1, "D3 1 0 0 0.5"}, 0x8087, "end of file inside section D3"},
        {"inside D4", {kD1, "D4 1"}, 0x8007, "end of file inside section D4"},
        {"inside D5", {kD1, "D5 1"}, 0x8007, "end of file inside section D5"},
        {"inside D6", {kD1, "D6 0 0 0 1 0 0 0 I"}, 0x8087, "end of file inside section D6"},
        {"D7 index only", {kD1, kD6, "D7 0"}, 0x8087, "end of file inside section D7"},
    };
    // Without a final line end the reader reports end of file together with the last token, a
    // different path that must give the same reason and log.
    for (bool finalLineEnd : {true, false})
        for (const RejectCase& c : cases)
            ExpectRejected(c, finalLineEnd);
    // A tag with a line end behind it and nothing more: its section finds no token.
    ExpectRejected({"inside D8", {kD1, kD6, kD7, "D8"}, 0x8087, "end of file inside section D8"},
                   true);
}

TEST(ImportRejects, LastTokenWithoutLineEndCompletesItsSection) {
    // The last token arrives together with the end of file and must still count. The blocks end in
    // a count, in the second of two variable values, and in a descriptor's last name.
    for (const std::vector<std::string>& block :
         {std::vector<std::string>{kD1, kD6, kD7, "D8 0"},
          std::vector<std::string>{kD1, kD6, kD7, "D5 1 2"},
          std::vector<std::string>{kD1, kD6, "D7 0 0 0 1 0 0 0 O out out"}}) {
        EnnLoad load = LoadEnn(WithNetwork(block), LineEnd::kLf, false);
        EXPECT_NE(load.net, nullptr) << load.reason;
        LogCapture quiet;
        // Deleting null does nothing, so a failed expectation above does not stop the remaining
        // blocks.
        delete load.net;
    }
}

TEST(ImportRejects, DataMatrixThatDoesNotDescribeWhatEvaluationReads) {
    // The network has two inputs here. Column counts are compared first, then the columns the
    // network uses must have descriptors. In the last case D1 declares two outputs and only index
    // 1 is described; the extra column is not what fails, but the missing output 0. npat is 0 in
    // the D1 lines, so no pattern rows are needed.
    const RejectCase cases[] = {
        {"no D1",
         {"D2 a b c d 0"},
         0x71,
         "the data matrix has 0 input and 0 output columns; the network needs 2 and 1"},
        {"fewer inputs",
         {"D1 0 2 0 1 1 0 0 0", kD6, kD7},
         0x8083,
         "the data matrix has 1 input and 1 output columns; the network needs 2 and 1"},
        {"no outputs",
         {"D1 0 2 0 2 0 0 0 0", kD6, "D6 1 0 0 1 0 0 0 I a b"},
         0x8083,
         "the data matrix has 2 input and 0 output columns"},
        {"input 1 undescribed",
         {"D1 0 2 0 2 1 0 0 0", kD6, kD7},
         0x8083,
         "input column 1 has no D6 line"},
        {"output 0 undescribed",
         {"D1 0 2 0 2 2 0 0 0", kD6, "D6 1 0 0 1 0 0 0 I a b", "D7 1 0 0 1 0 0 0 O a b"},
         0x8083,
         "output column 0 has no D7 line"},
    };
    for (const RejectCase& c : cases)
        ExpectRejected(c, true, 2, true);
}

// The long name comes after the D6 index and numbers, so the state already has the descriptor bit
// 0x80.
TEST(ImportRejects, OverlongTokenInTheDataMatrixBlock) {
    std::string name(2000, 'n');
    ExpectRejected({"long name",
                    {kD1, "D6 0 0 0 1 0 0 0 I " + name + " b"},
                    0x8087,
                    "token of 2000 bytes, longer than the 1023 allowed"},
                   true);
}

// These loads fail before N99, so no data matrix exists. The destroyLines are built with -1 as its
// state, and the log has no CDataMat lines.
struct NetRejectCase {
    const char* name;
    std::vector<std::string> netLines; // between the parameter block and N99
    std::string destroyLines;
    std::string reason;
};

TEST(ImportRejects, NetworkBlockBreakingItsRules) {
    // Refused counts are already stored in the network when the check fails, so its destruction
    // logs -1 or 100000 although the arrays were refused. 100000 inputs by 100000 hidden units are
    // 10000000000 weights, against a budget of 268435456 bytes. A failure before N1 logs zero
    // counts.
    const NetRejectCase cases[] = {
        {"N2 before N1",
         {"N2 1", "N1 2 1 1 1 0"},
         DestroyLines(0, 0, 0, 0, -1),
         "section N2 before N1"},
        {"second N1",
         {"N1 2 1 1 1 0", "N1 2 1 1 1 0"},
         DestroyLines(1, 1, 1, 2, -1),
         "second N1 section"},
        {"second N13",
         {"N1 2 1 1 1 0", "N13 1 1", "N13 1 1"},
         DestroyLines(1, 1, 1, 2, -1),
         "second N13 section"},
        {"N9 without dynamic arrays",
         {"N1 2 1 1 1 0", "N9 1"},
         DestroyLines(1, 1, 1, 2, -1),
         "section N9 needs bit 0x1 in the N1 flags"},
        {"negative count",
         {"N1 3 -1 1 1 0"},
         DestroyLines(-1, 1, 1, 3, -1),
         "N1 counts in=-1 hid=1 out=1: none may be negative"},
        {"absurd counts",
         {"N1 2 100000 100000 1 0"},
         DestroyLines(100000, 100000, 1, 2, -1),
         "the N1 arrays need more than the 256 MiB a load may use"},
        {"long tag", {std::string(1500, 'N')}, DestroyLines(0, 0, 0, 0, -1), "token of 1500 bytes"},
    };
    for (const NetRejectCase& c : cases) {
        std::vector<std::string> lines = ParamLines();
        lines.insert(lines.end(), c.netLines.begin(), c.netLines.end());
        lines.push_back("N99");
        // The import should stop before this line. If a broken network block were accepted, the
        // data matrix would be constructed and its log lines would break the comparison.
        lines.push_back("D1 2 2 0 1 1 0 0 0");
        EnnLoad load = LoadEnn(lines);
        EXPECT_EQ(load.net, nullptr) << c.name;
        EXPECT_EQ(load.log, "Start import params\nLoading neural\n" + c.destroyLines +
                                "Error importing network\n")
            << c.name;
        EXPECT_EQ(load.reason.rfind(c.reason, 0), 0u) << c.name << ": " << load.reason;
    }
}

TEST(ImportRejects, NetworkBlockCutShortFailsAtOnce) {
    // N4 needs one weight per hidden unit and output, 2*1 = 2, and gets one; N2 needs 3*4 = 12 and
    // gets three. In "N1 2 7 7" the output count is missing, yet the destructor logs 7 for it: a
    // read that finds no token leaves the previous text in the buffer.
    struct {
        std::vector<std::string> netLines;
        std::string destroyLines;
        std::string reason;
    } const cases[] = {
        {{"N1 2 1 2 1 0", "N4 5"}, DestroyLines(1, 2, 1, 2, -1), "end of file inside section N4"},
        {{"N1 2 3 4 2 0", "N2 1 2 3"},
         DestroyLines(3, 4, 2, 2, -1),
         "end of file inside section N2"},
        {{"N1 2 7 7"}, DestroyLines(7, 7, 7, 2, -1), "end of file inside section N1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = ParamLines();
        lines.insert(lines.end(), c.netLines.begin(), c.netLines.end());
        EnnLoad load = LoadEnn(lines);
        EXPECT_EQ(load.net, nullptr);
        EXPECT_EQ(load.log, "Start import params\nLoading neural\n" + c.destroyLines +
                                "Error importing network\n");
        EXPECT_EQ(load.reason.rfind(c.reason, 0), 0u) << load.reason;
    }
}
