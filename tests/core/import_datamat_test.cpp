// The data-matrix block: section tags, istate, titles, descriptors and scaled patterns.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "import/data_mat_block.h"
#include "import/token_stream.h"
#include "model/data_mat.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/token_file.h"

namespace {

// A data-matrix block read on its own, as ImportNN reads it behind N99.
struct ImportedBlock {
    TokenFile file;
    CDataMat* dm = nullptr;
    int result = 0;
    std::string log;
    // Building a CDataMat writes log lines of its own, so the Take() after it discards them and
    // log holds just what ImportDM wrote. The import starts at the stream's first token, with no
    // network section before it.
    ImportedBlock(const std::vector<std::string>& lines, bool finalLineEnd = true)
        : file(RenderEnn(lines, LineEnd::kCrLf, finalLineEnd)) {
        LogCapture capture;
        dm = new CDataMat;
        capture.Take();
        result = dm->ImportDM(file.stream.get());
        log = capture.Read();
    }
    // The capture swallows whatever DeleteContents logs, so releasing the record adds nothing to
    // the test's output.
    ~ImportedBlock() {
        LogCapture quiet;
        dm->DeleteContents();
    }
};

// A successful block writes both lines. A block that fails on a bad tag writes the first one
// alone.
const std::string kBlockLog = "Start import DM\nFinished import DM\n";

} // namespace

// The first letter picks the kind and is case-sensitive: "d1" is rejected. M goes with section 0
// and T with 1000 whatever follows. Behind a D the leading digits count, so "D01" and "D1x" are
// both 1 and a bare "D" is 0. D9 becomes -1 but "D-2" comes back as -2, so a caller has to treat
// negative results in general as no section, not just -1.
TEST(DMSection, MapsTagsByTheirFirstCharacter) {
    const struct {
        const char* tag;
        int section;
    } cases[] = {{"D0", 0},   {"D", 0},       {"M", 0},  {"MATRIX", 0}, {"D1", 1},
                 {"D01", 1},  {"D1x", 1},     {"D8", 8}, {"D9", -1},    {"D-2", -2},
                 {"T", 1000}, {"Txyz", 1000}, {"X", -1}, {"N1", -1},    {"d1", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(DMSection(c.tag), c.section) << c.tag;
}

TEST(ImportDataMat, EmptyBlockEndsWithSuccessAndLeavesTheRecordEmpty) {
    ImportedBlock block({});
    EXPECT_EQ(block.result, 0);
    EXPECT_EQ(block.log, kBlockLog);
    EXPECT_EQ(block.dm->istate, 0x1);
    EXPECT_EQ(block.dm->incols, nullptr);
}

// The expected istate is the sum of what the sections leave behind: 0x8007 from a header with
// patterns, 0x70 from the titles of D2, 0x80 from the column descriptors and 0x800 from a non-zero
// D8. The other tests here check those parts separately.
TEST(ImportDataMat, FullBlockGivesIstate88f7) {
    ImportedBlock block({DataHeader(2, 2, 1, 1, 1), "D2 a b c d 5",
                         Descriptor("D3", Column(1, 1, 0)), Descriptor("D6", Column(0, 1, 0)),
                         Descriptor("D7", Column(0, 1, 0)), "D8 1", "M 1 2", "T 3 4"});
    EXPECT_EQ(block.result, 0);
    EXPECT_EQ(block.log, kBlockLog);
    EXPECT_EQ(block.dm->istate, 0x88f7);
    EXPECT_EQ(block.dm->trainOut[0][0], 2.0f);
    EXPECT_EQ(block.dm->testIn[0][0], 3.0f);
    EXPECT_EQ(block.dm->testOut[0][0], 4.0f);
}

// The header's numbers are the flag, variables, training patterns, input columns, output columns
// and three further integers. With flag 0 the two declared variables get no arrays at all; with
// flag 2 they get vars, d4vals and d5vals.
TEST(ImportDataMat, HeaderFlagBit2DecidesTheVariableDescriptors) {
    {
        ImportedBlock block({"D1 0 2 0 1 1 6 7 8"});
        EXPECT_EQ(block.result, 0);
        EXPECT_EQ(block.dm->istate, 0x8003) << "no patterns";
        EXPECT_EQ(block.dm->vars, nullptr);
        EXPECT_EQ(block.dm->d4vals, nullptr);
        EXPECT_EQ(block.dm->trainIn, nullptr);
        EXPECT_EQ(block.dm->d1int6, 6);
        EXPECT_EQ(block.dm->d1int8, 8);
        ASSERT_NE(block.dm->incols, nullptr);
        EXPECT_EQ(block.dm->incols[0].ifixed, 0) << "undescribed column";
    }
    ImportedBlock block({"D1 2 2 3 1 1 0 0 0", "D4 4 5", "D5 -1 -2"});
    EXPECT_EQ(block.result, 0);
    EXPECT_EQ(block.dm->istate, 0x8007);
    EXPECT_EQ(block.dm->nvars, 2);
    EXPECT_EQ(block.dm->npat, 3);
    // No D3 line was given, so these are the defaults of a variable: code 'U', ifixed 90 and an
    // empty name. An undescribed input column differs, as its ifixed stays 0.
    for (int v = 0; v < 2; ++v) {
        EXPECT_EQ(block.dm->vars[v].code, 'U');
        EXPECT_EQ(block.dm->vars[v].ifixed, 90);
        EXPECT_EQ(block.dm->vars[v].name1[0], '\0');
    }
    EXPECT_EQ(block.dm->d4vals[1], 5);
    EXPECT_EQ(block.dm->d5vals[1], -2);
    // Pattern matrices are indexed by column, then by pattern. They start zeroed, so the third
    // pattern reads as 0 although no row was supplied.
    EXPECT_EQ(block.dm->trainIn[0][2], 0.0f);
}

// A test count of zero is accepted, but no test matrix is made and istate stays at 0x8007, without
// the 0x800 that "D8 1" adds.
TEST(ImportDataMat, TestCountZeroCreatesNothing) {
    ImportedBlock block({"D1 2 0 1 1 1 0 0 0", "D8 0"});
    EXPECT_EQ(block.result, 0);
    EXPECT_EQ(block.dm->istate, 0x8007);
    EXPECT_EQ(block.dm->testIn, nullptr);
}

TEST(ImportDataMat, TitlesKeepAtMost64Characters) {
    std::string seventy(70, 't');
    // Index 63 is the last character kept. Marking it with a different letter makes a cut one
    // place too early show up in the comparison.
    seventy[63] = 'L';
    ImportedBlock block({"D2 abc " + seventy + " x y 12"});
    EXPECT_EQ(block.result, 0);
    EXPECT_EQ(block.dm->istate, 0x71);
    EXPECT_EQ(std::string(block.dm->titles[0]), "abc");
    // A short title is filled with zeros to the full 64 characters.
    for (int i = 3; i < 64; ++i)
        EXPECT_EQ(block.dm->titles[0][i], '\0');
    // A title of 64 characters or more fills all the compared places, so the length is passed
    // explicitly instead of looking for a terminator. The six surplus characters are dropped and
    // don't spill into the next title, as titles[3] confirms.
    EXPECT_EQ(std::string(block.dm->titles[1], 64), seventy.substr(0, 64));
    EXPECT_EQ(std::string(block.dm->titles[3]), "y");
}

// The first number of a descriptor selects the column it describes. With index 1 the second column
// is filled, while incols[0] keeps ifixed 0. The code is reduced to its first character, "Input"
// to 'I', and a described column gets ifixed 90.
TEST(ImportDataMat, DescriptorLineFillsEveryField) {
    EnnColumn column = Column(1, 0.25, -1);
    column.ival1 = 7;
    column.ival2 = -8;
    column.rval1 = 1.5;
    column.rval2 = 2.5;
    column.code = "Input";
    column.name1 = "eightchr";
    column.name2 = "ninechars";
    ImportedBlock block({DataHeader(0, 0, 0, 2, 1), Descriptor("D6", column)});
    EXPECT_EQ(block.result, 0);
    const ColumnDesc& d = block.dm->incols[1];
    EXPECT_EQ(d.ival1, 7);
    EXPECT_EQ(d.ival2, -8);
    EXPECT_EQ(d.scale, 0.25f);
    EXPECT_EQ(d.offset, -1.0f);
    EXPECT_EQ(d.rval1, 1.5f);
    EXPECT_EQ(d.rval2, 2.5f);
    EXPECT_EQ(d.zval1, 0.0f);
    EXPECT_EQ(d.code, 'I');
    EXPECT_STREQ(d.name1, "eightchr");
    EXPECT_STREQ(d.name2, "ninechars");
    EXPECT_EQ(d.ifixed, 90);
    EXPECT_EQ(block.dm->incols[0].ifixed, 0);
    EXPECT_EQ(block.dm->istate, 0x8083);
}

// name1 keeps 8 characters and name2 keeps 9. The D4 line behind them matters: had the cut-off
// tail stayed in the stream, it would have been taken as the next token and D4 would not be read
// as a section.
TEST(ImportDataMat, LongerNamesAreCutToTheirFields) {
    EnnColumn column = Column(0, 1, 0);
    column.name1 = "abcdefghijkl";
    column.name2 = "0123456789abc";
    ImportedBlock block({DataHeader(2, 1, 0, 0, 0), Descriptor("D3", column), "D4 3"});
    EXPECT_EQ(block.result, 0);
    EXPECT_STREQ(block.dm->vars[0].name1, "abcdefgh");
    EXPECT_STREQ(block.dm->vars[0].name2, "012345678");
    EXPECT_EQ(block.dm->d4vals[0], 3) << "the rest of the long names was consumed";
}

// The stored value is (raw + offset) * scale, with the offset added first. For the first row, (5 -
// 1) * 0.25 = 1, (1 + 0.5) * 2 = 3 and 0.5 * 10 = 5. D0 and M rows fill the same training matrix
// in file order, and test rows use the same column descriptors.
TEST(ImportDataMat, PatternValuesAreScaledWhileRead) {
    ImportedBlock block({DataHeader(2, 3, 2, 2, 1), Descriptor("D6", Column(0, 0.25, -1)),
                         Descriptor("D6", Column(1, 2, 0.5)), Descriptor("D7", Column(0, 10, 0)),
                         "D0 5 1 0.5", "M 9 -0.5 1", "D8 1", "Txyz 1 1 -1"});
    EXPECT_EQ(block.result, 0);
    const CDataMat& dm = *block.dm;
    EXPECT_EQ(dm.trainIn[0][0], 1.0f);
    EXPECT_EQ(dm.trainIn[1][0], 3.0f);
    EXPECT_EQ(dm.trainOut[0][0], 5.0f);
    EXPECT_EQ(dm.trainIn[0][1], 2.0f);
    EXPECT_EQ(dm.trainIn[1][1], 0.0f);
    EXPECT_EQ(dm.trainOut[0][1], 10.0f);
    EXPECT_EQ(dm.testIn[0][0], 0.0f);
    EXPECT_EQ(dm.testIn[1][0], 3.0f);
    EXPECT_EQ(dm.testOut[0][0], -10.0f);
}

TEST(ImportDataMat, FileEndingInsideAPatternRowRepeatsTheLastReal) {
    std::vector<std::string> lines = {DataHeader(2, 3, 2, 2, 1),
                                      Descriptor("D6", Column(0, 1, 0)),
                                      Descriptor("D6", Column(1, 2, 0)),
                                      Descriptor("D7", Column(0, 3, 0)),
                                      "D0 1 2 3",
                                      "D0 4"};
    // A final line end makes no difference: the last real is read whole in both files, and the
    // missing values are then made up from it.
    for (bool finalLineEnd : {true, false}) {
        ImportedBlock block(lines, finalLineEnd);
        EXPECT_EQ(block.result, 0);
        EXPECT_EQ(block.log, kBlockLog);
        EXPECT_EQ(block.dm->trainIn[0][1], 4.0f);
        EXPECT_EQ(block.dm->trainIn[1][1], 8.0f) << "4 again, scaled for column 1";
        EXPECT_EQ(block.dm->trainOut[0][1], 12.0f);
    }
}

TEST(ImportDataMat, LastValueWithoutLineEndIsReadWhole) {
    ImportedBlock block({DataHeader(2, 2, 1, 1, 1), Descriptor("D6", Column(0, 1, 0)),
                         Descriptor("D7", Column(0, 1, 0)), "D0 1.25 123.5"},
                        false);
    EXPECT_EQ(block.result, 0);
    EXPECT_EQ(block.dm->trainOut[0][0], 123.5f);
}

// D9 would fail the import if it were processed, so a result of 0 shows that it was ignored.
// Values behave differently from tags here: a last value without a separator still counts.
TEST(ImportDataMat, TagEndedByEndOfFileIsNotProcessed) {
    ImportedBlock block({"D1 2 2 1 1 1 0 0 0", "D9"}, false);
    EXPECT_EQ(block.result, 0) << "a last tag without a separator ends the block";
    EXPECT_EQ(block.log, kBlockLog);
}

// The D1 line after the bad tag must not be reached. An istate of 0x71, the titles alone with no
// header bits, shows that reading stopped at the tag.
TEST(ImportDataMat, TagsThatNameNoSectionFailWithoutTheClosingLine) {
    for (const char* tag : {"D9", "X", "N1", "D-2"}) {
        ImportedBlock block({"D2 a b c d 0", tag, "D1 2 0 0 0 0 0 0 0"});
        EXPECT_EQ(block.result, -1) << tag;
        EXPECT_EQ(block.log, "Start import DM\n") << tag;
        EXPECT_EQ(block.dm->istate, 0x71) << "what was read stays";
    }
}

TEST(ImportDataMat, CountsThePatternRowsTheFileHolds) {
    const std::vector<std::string> head = {DataHeader(2, 2, 3, 1, 1),
                                           Descriptor("D6", Column(0, 1, 0)),
                                           Descriptor("D7", Column(0, 1, 0)), "D8 2"};
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        bool finalLineEnd;
        int training;
        int test;
    };
    // Training and test rows have separate counters, so interleaving them is harmless. A row that
    // is cut short still counts, because the reader completes it with repeated values. Each
    // training row starts with a non-zero input and the descriptor leaves it unchanged, so a zero
    // in the matrix means the row was never stored.
    const Case cases[] = {
        {"every declared row", {"M 1 2", "D0 3 4", "M 5 6", "T 7 8", "Txyz 9 10"}, true, 3, 2},
        {"training short, no test rows", {"M 1 2"}, true, 1, 0},
        {"no rows at all", {}, true, 0, 0},
        {"sets interleaved", {"T 7 8", "M 1 2", "T 9 10", "D 3 4"}, true, 2, 2},
        {"file ends inside a row: the row is completed", {"M 1 2", "M 3"}, false, 2, 0},
        {"a last tag without a separator is no row", {"M 1 2", "M"}, false, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = head;
        lines.insert(lines.end(), c.rows.begin(), c.rows.end());
        ImportedBlock block(lines, c.finalLineEnd);
        EXPECT_EQ(block.result, 0) << c.what;
        // The declared counts stay as the header and D8 gave them, even when fewer rows follow.
        // Code that needs the rows really present has to use npatRead and ntestRead.
        EXPECT_EQ(block.dm->npat, 3) << c.what;
        EXPECT_EQ(block.dm->ntest, 2) << c.what;
        EXPECT_EQ(block.dm->npatRead, c.training) << c.what;
        EXPECT_EQ(block.dm->ntestRead, c.test) << c.what;
        // The rows read are the first ones of their matrix.
        for (int p = 0; p < c.training; ++p)
            EXPECT_NE(block.dm->trainIn[0][p], 0.0f) << c.what << " row " << p;
    }
}
