// VorbixInfo as Excel sees it, through the real add-in on Windows (VORBIX32.xll as well, whose
// host offers the 2007+ interface): a header row and one row per input and per output with the
// column's kind, index, names, training range, scale and offset; the model name's rules and
// result texts as for Vorbix; the result marked for xlAutoFree12 and given back.
#include <cmath>

#include "host/oper12_convert.h"
#include "import/load_net.h"
#include "model/data_mat.h"
#include "model/neural.h"
#include "model/training_range.h"
#include "tests/host/host_fixture.h"
#include "tests/support/enn_writer.h"
#include "tests/support/excel_values.h"

namespace {

class Info : public AddinTest {
  protected:
    // The fixture is set up before the question is asked. A skip here keeps the test body from
    // running, while TearDown still follows, so what the base class set up is also taken down.
    void SetUp() override {
        AddinTest::SetUp();
        if (!AddinOffersArrayFunctions12())
            GTEST_SKIP() << "the add-in has no VorbixInfo";
    }
    XLOPER12* Name12(const std::string& name) { return arena.To12(Text(name)); }
    // A member, so that converted arguments outlive the call that made them: a test may collect
    // several pointers first and pass them later, as the table of cases below does.
    OperArena arena;
};

// What a number cell of the table must hold: the value, or an empty text when there is none.
std::string NumberOrEmpty(bool present, double value) {
    // An absent value is expected as an empty text, not as 0, so a caller may pass any placeholder
    // for `value` when `present` is false.
    return present ? NumberResult(value) : TextResult("");
}

// The table that VorbixInfo must give for a network, worked out from an in-process load.
std::vector<std::vector<std::string>> ExpectedTable(const CNeural* net) {
    std::vector<std::vector<std::string>> table = {
        {TextResult("kind"), TextResult("index"), TextResult("name1"), TextResult("name2"),
         TextResult("min"), TextResult("max"), TextResult("scale"), TextResult("offset")}};
    // Inputs come before outputs, and the index starts again at 0 for the outputs. With the header
    // as row 0, input i is row 1 + i and output j is row 1 + nin + j.
    for (char kind : {'I', 'O'}) {
        const int count = kind == 'I' ? net->nin : net->nout;
        for (int i = 0; i < count; ++i) {
            // The description and the range are looked up separately: a column without training
            // rows keeps its names, scale and offset and loses only min and max, while one without
            // a description has empty texts for all four.
            const ColumnDesc* column = ColumnOf(net->datamat, kind, i);
            const TrainingRange range = TrainingRangeOf(net->datamat, kind, i);
            table.push_back({TextResult(kind == 'I' ? "input" : "output"), NumberResult(i),
                             TextResult(column ? std::string(column->name1) : ""),
                             TextResult(column ? std::string(column->name2) : ""),
                             NumberOrEmpty(range.present, range.dataMin),
                             NumberOrEmpty(range.present, range.dataMax),
                             NumberOrEmpty(column != nullptr, column ? column->scale : 0.0),
                             NumberOrEmpty(column != nullptr, column ? column->offset : 0.0)});
        }
    }
    return table;
}

// The shape is asserted before any cell is read, since the loops index both tables by it. A failed
// ASSERT leaves this helper only; the calling test goes on.
void ExpectTable(const ArrayResult& result, const std::vector<std::vector<std::string>>& expected) {
    ASSERT_TRUE(result.array) << DescribeSingle(result);
    EXPECT_TRUE(result.marked) << "an array result is Excel's to give back through xlAutoFree12";
    ASSERT_EQ(result.rows, static_cast<int32_t>(expected.size()));
    ASSERT_EQ(result.columns, 8);
    for (int32_t r = 0; r < result.rows; ++r) {
        for (int32_t c = 0; c < 8; ++c) {
            SCOPED_TRACE("row " + std::to_string(r) + ", column " + std::to_string(c));
            // The cells lie row after row in one flat list, eight to a row: row 5, column 6 is
            // cell 46.
            EXPECT_EQ(DescribeCell(result.cells[static_cast<size_t>(r) * 8 + c]), expected[r][c]);
        }
    }
}

} // namespace

TEST_F(Info, ATableOfEveryInputAndOutputWithItsTrainingRange) {
    // Two training rows: every column has a range.
    WriteModel("every", RenderEnn(EveryBlockModel(), LineEnd::kLf));
    std::shared_ptr<CNeural> net(LoadNet(ModelPath("every").c_str()), [](CNeural* n) { delete n; });
    ASSERT_NE(net, nullptr);
    // Without a range on both sides, min and max would be compared as empty texts and no number
    // would be checked.
    ASSERT_TRUE(TrainingRangeOf(net->datamat, 'I', 0).present);
    log.Take();
    const ArrayResult result = CallVorbixInfo12(Name12("every"));
    ExpectTable(result, ExpectedTable(net.get()));
    // Row 1, column 2. The table comparison alone would also pass if both loads gave an empty
    // name.
    EXPECT_FALSE(result.cells[8 + 2].text.empty()) << "the first input's name1";
    const DllFreeCounts counts = TakeDllFreeCounts();
    EXPECT_EQ(counts.marked, counts.freed);
}

TEST_F(Info, NoTrainingRowsLeaveTheRangeEmpty) {
    NetShape shape;
    shape.nin = 4;
    shape.nout = 2;
    Reference ref = AddModel("plain", shape);
    const ArrayResult result = CallVorbixInfo12(Name12("plain"));
    ExpectTable(result, ExpectedTable(ref.net.get()));
    // One header, four inputs and two outputs: the inputs are rows 1 to 4, the outputs rows 5 and
    // 6. The literal cells below do not depend on ExpectedTable.
    ASSERT_EQ(result.rows, 7);
    EXPECT_EQ(DescribeCell(result.cells[1 * 8 + 2]), TextResult("in0"));
    EXPECT_EQ(DescribeCell(result.cells[1 * 8 + 3]), TextResult("x"));
    EXPECT_EQ(DescribeCell(result.cells[1 * 8 + 4]), TextResult(""));
    EXPECT_EQ(DescribeCell(result.cells[5 * 8 + 0]), TextResult("output"));
    EXPECT_EQ(DescribeCell(result.cells[6 * 8 + 1]), NumberResult(1));
    // NetShape's default outScale and outOffset; 0.5 and -1 are exact as floats, so widening them
    // to double changes nothing.
    EXPECT_EQ(DescribeCell(result.cells[5 * 8 + 6]), NumberResult(0.5));
    EXPECT_EQ(DescribeCell(result.cells[5 * 8 + 7]), NumberResult(-1));
}

// What is not a text gives "ErrPE": a number, a missing argument, a null pointer. A text that
// breaks the name rules gives "ErrBN": a dot, nine characters, no characters, a Windows device
// name. A well-formed name without a model file gives "ErrNF".
TEST_F(Info, NameRulesAndResultTextsAsForVorbix) {
    AddModel("m3", NetShape{});
    struct Case {
        XLOPER12* model;
        std::string expected;
    } cases[] = {
        {arena.To12(Num(3)), TextResult("ErrPE")},
        {arena.To12(Missing()), TextResult("ErrPE")},
        {nullptr, TextResult("ErrPE")},
        {Name12("a.b"), TextResult("ErrBN")},
        {Name12("ninechars"), TextResult("ErrBN")},
        {Name12(""), TextResult("ErrBN")},
        {Name12("con"), TextResult("ErrBN")},
        {Name12("absent"), TextResult("ErrNF")},
    };
    for (const Case& c : cases) {
        const ArrayResult result = CallVorbixInfo12(c.model);
        // Only array results are marked for xlAutoFree12; an error text leaves nothing to give
        // back.
        EXPECT_FALSE(result.marked);
        EXPECT_EQ(DescribeSingle(result), c.expected);
    }
    EXPECT_EQ(DescribeSingle(CallVorbixInfo12(Name12("m3"))), "array 5 x 8");
}

TEST_F(Info, SharesTheCacheWithVorbix) {
    Reference ref = AddModel("m3", NetShape{});
    EXPECT_EQ(DescribeSingle(CallVorbixInfo12(Name12("m3"))), "array 5 x 8");
    EXPECT_EQ(TakeLog(), ref.loadLines);
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Num(1), Num(2), Num(3)})),
              NumberResult(ref.Result({1, 2, 3})));
    // Tracing is off, so a cache hit writes nothing, whereas a second load would have repeated the
    // load lines.
    EXPECT_EQ(TakeLog(), std::vector<std::string>{})
        << "Vorbix found the network VorbixInfo loaded";
    for (int round = 0; round < 50; ++round)
        ASSERT_EQ(DescribeSingle(CallVorbixInfo12(Name12("m3"))), "array 5 x 8");
    const DllFreeCounts counts = TakeDllFreeCounts();
    // The first call and the 50 of the loop; Vorbix's single number in between adds none.
    EXPECT_EQ(counts.marked, 51);
    EXPECT_EQ(counts.freed, 51);
}
