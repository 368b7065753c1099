// VorbixRows and VorbixOutputs as a worksheet calls them, through the 2007+ interface: every row
// of a table against Vorbix on the same cells, every output, whole-call failures, uncalculated
// cells, a whole column of the big grid, and the array results given back through xlAutoFree12.
// Natively in-process; on Windows through the real VORBIX64.xll.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// psapi.h needs the types of windows.h.
#include <psapi.h>
#else
#include <malloc.h>
#endif

#include "host/oper12_convert.h"
#include "model/data_mat.h"
#include "model/evaluate.h"
#include "model/neural.h"
#include "tests/host/host_fixture.h"

namespace {

// Bytes the process has taken from the heap, to see that repeated calls give everything back.
int64_t HeapBytes() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(),
                                 reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                 sizeof counters))
        return 0;
    return static_cast<int64_t>(counters.PrivateUsage);
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

class Rows : public AddinTest {
  protected:
    void SetUp() override {
        AddinTest::SetUp();
        if (!AddinOffersArrayFunctions12())
            GTEST_SKIP() << "the add-in has neither VorbixRows nor VorbixOutputs";
    }
    // VORBIX32 offers the array functions alone through the 2007+ interface: its other calls go
    // through the old one.
    AddinInterface Interface() const override {
        return AddinOffersExcel12() ? AddinInterface::kExcel12 : AddinInterface::kExcel4;
    }

    XLOPER12* To12(XLOPER* value) { return arena.To12(value); }
    XLOPER12* Name12(const std::string& name) { return To12(Text(name)); }

    // Puts a table on the sheet from row `top`, column 0; a null cell stays empty.
    void PutTable(int top, const std::vector<std::vector<const Cell*>>& rows) {
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                if (rows[r][c] != nullptr)
                    fake.SetCell(top + static_cast<int>(r), static_cast<int>(c), *rows[r][c]);
    }

    // What Vorbix gives for the cells of one row of the sheet, as a one-row range.
    std::string VorbixOnRow(const std::string& model, int row, int columns) {
        const ArrayResult given =
            CallVorbix12(Name12(model), {To12(Range(row, row, 0, columns - 1))});
        return DescribeSingle(given);
    }

    OperArena arena;
};

// Cells of the tables below.
const Cell kOne = Cell::Number(1.5);
const Cell kTwo = Cell::Number(-2);
const Cell kThree = Cell::Number(40);
const Cell kFour = Cell::Number(0.25);
const Cell kText = Cell::Text("abc");
const Cell kDigits = Cell::Text("12");
const Cell kTrue = Cell::Logical(true);
const Cell kNA = Cell::Error(xlerrNA);
const Cell kDiv0 = Cell::Error(xlerrDiv0);

struct RowSet {
    const char* what;
    std::vector<std::vector<const Cell*>> rows; // 4 columns, null: empty
};

const RowSet kRowSets[] = {
    {"numbers", {{&kOne, &kTwo, &kThree, nullptr}, {&kFour, &kOne, &kTwo, nullptr}}},
    {"empty cells skipped",
     {{&kOne, nullptr, &kTwo, &kThree}, {nullptr, &kOne, &kTwo, &kThree}, {&kOne, &kTwo, &kThree}}},
    {"texts and logical values",
     {{&kOne, &kText, &kTwo, &kThree},
      {&kTrue, &kOne, &kTwo, &kThree},
      {&kOne, &kTwo, &kDigits, &kThree}}},
    {"errors, the last one kept",
     {{&kNA, &kOne, &kTwo, &kThree}, {&kOne, &kNA, &kTwo, &kDiv0}, {&kDiv0, &kOne, &kText, &kTwo}}},
    {"wrong counts come first",
     {{&kOne, &kTwo, nullptr, nullptr},
      {&kOne, &kTwo, &kThree, &kFour},
      {&kNA, &kOne, &kTwo},
      {nullptr, nullptr, nullptr, nullptr},
      {&kText, &kOne, &kTwo, &kTrue}}},
    {"a single row", {{&kFour, &kThree, &kTwo, nullptr}}},
    {"mixed",
     {{&kOne, &kTwo, &kThree, nullptr},
      {&kOne, &kTwo, nullptr, nullptr},
      {&kOne, &kNA, &kTwo, &kThree},
      {&kOne, &kTwo, &kThree, &kFour},
      {&kFour, &kFour, &kFour, nullptr}}},
};

TEST_F(Rows, EveryRowGivesWhatVorbixGivesForItsCells) {
    AddModel("m3", NetShape{});
    for (const RowSet& set : kRowSets) {
        SCOPED_TRACE(set.what);
        fake.cells.clear();
        PutTable(0, set.rows);
        const int rows = static_cast<int>(set.rows.size());
        std::vector<std::string> expected;
        for (int r = 0; r < rows; ++r)
            expected.push_back(VorbixOnRow("m3", r, 4));
        // The same table as a reference (coerced by Excel) and as an array (read in place).
        XLOPER12* reference = To12(Range(0, rows - 1, 0, 3));
        XLOPER12 array{};
        std::vector<XLOPER12> elements(static_cast<size_t>(rows) * 4);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 4; ++c) {
                const Cell* cell =
                    c < static_cast<int>(set.rows[r].size()) ? set.rows[r][c] : nullptr;
                XLOPER* old = cell == nullptr            ? Nil()
                              : cell->type == xltypeNum  ? Num(cell->num)
                              : cell->type == xltypeStr  ? Text(cell->str)
                              : cell->type == xltypeBool ? Bool(cell->boolean)
                                                         : Err(cell->err);
                elements[r * 4 + c] = *To12(old);
            }
        array.xltype = xltypeMulti;
        array.val.array.lparray = elements.data();
        array.val.array.rows = rows;
        array.val.array.columns = 4;
        for (XLOPER12* table : {reference, &array}) {
            const ArrayResult result = CallVorbixRows12(Name12("m3"), table, nullptr);
            ASSERT_TRUE(result.array);
            EXPECT_TRUE(result.marked);
            ASSERT_EQ(result.rows, rows);
            ASSERT_EQ(result.columns, 1);
            for (int r = 0; r < rows; ++r)
                EXPECT_EQ(DescribeCell(result.cells[r]), expected[r]) << "row " << r;
        }
    }
}

TEST_F(Rows, AllOutputsGiveEachRowsVorbixOutputs) {
    NetShape shape;
    shape.nout = 3;
    AddModel("mix3", shape);
    const RowSet& set = kRowSets[6]; // mixed
    PutTable(0, set.rows);
    const int rows = static_cast<int>(set.rows.size());
    for (XLOPER* flag : {Bool(true), Num(2)}) {
        const ArrayResult all =
            CallVorbixRows12(Name12("mix3"), To12(Range(0, rows - 1, 0, 3)), To12(flag));
        ASSERT_TRUE(all.array);
        ASSERT_EQ(all.rows, rows);
        ASSERT_EQ(all.columns, 3);
        for (int r = 0; r < rows; ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            const ArrayResult outputs =
                CallVorbixOutputs12(Name12("mix3"), {To12(Range(r, r, 0, 3))});
            const std::string vorbix = VorbixOnRow("mix3", r, 4);
            EXPECT_EQ(DescribeCell(all.cells[r * 3]), vorbix);
            for (int o = 0; o < 3; ++o) {
                // A row without outputs shows its status in each cell; VorbixOutputs in one.
                const ResultCell& expected = outputs.array ? outputs.cells.at(o) : outputs.cells[0];
                EXPECT_EQ(DescribeCell(all.cells[r * 3 + o]), DescribeCell(expected))
                    << "output " << o;
            }
        }
    }
    // FALSE, 0, an empty cell or nothing: the first output only.
    fake.SetCell(10, 0, Cell::Logical(false));
    for (XLOPER* flag :
         {Bool(false), Num(0), Missing(), Range(10, 10, 0, 0), Range(11, 11, 0, 0)}) {
        const ArrayResult first =
            CallVorbixRows12(Name12("mix3"), To12(Range(0, rows - 1, 0, 3)), To12(flag));
        EXPECT_EQ(first.columns, 1);
        EXPECT_EQ(first.rows, rows);
    }
}

TEST_F(Rows, VorbixOutputsGivesEveryOutputTheFirstAsVorbix) {
    NetShape shape;
    shape.nout = 4;
    const Reference ref = AddModel("four", shape);
    fake.SetCell(0, 0, Cell::Number(7));
    fake.SetCell(0, 1, Cell::Number(-1.25));
    const std::vector<std::vector<double>> numberLists = {{1, 2, 3}, {0.5, 7, -1.25}, {1e30, 1, 2}};
    for (const std::vector<double>& numbers : numberLists) {
        // Given as three direct numbers, and as one number and a two-cell range when the cells
        // hold the last two.
        std::vector<std::vector<XLOPER12*>> argumentLists = {
            {To12(Num(numbers[0])), To12(Num(numbers[1])), To12(Num(numbers[2]))}};
        if (numbers[1] == 7)
            argumentLists.push_back({To12(Num(numbers[0])), To12(Range(0, 0, 0, 1))});
        for (const auto& arguments : argumentLists) {
            const ArrayResult outputs = CallVorbixOutputs12(Name12("four"), arguments);
            const ArrayResult vorbix = CallVorbix12(Name12("four"), arguments);
            ASSERT_TRUE(outputs.array);
            EXPECT_TRUE(outputs.marked);
            ASSERT_EQ(outputs.rows, 1);
            ASSERT_EQ(outputs.columns, 4);
            EXPECT_EQ(DescribeCell(outputs.cells[0]), DescribeSingle(vorbix));
            // Every output against an in-process evaluation of the same file.
            ref.Result(numbers); // the in-process network's outputs for these numbers
            for (int o = 0; o < 4; ++o) {
                const double value = UnscaleValue(ref.net->datamat, ref.net->outputs[o], 'O', o);
                const std::string expected =
                    std::isfinite(value) ? NumberResult(value) : ErrorResult(xlerrNum);
                EXPECT_EQ(DescribeCell(outputs.cells[o]), expected) << "output " << o;
            }
        }
    }
}

TEST_F(Rows, WholeCallFailuresComeBackAsASingleCell) {
    AddModel("m3", NetShape{});
    WriteModel("broken", "not an ENN file");
    fake.SetCell(0, 0, Cell::Number(1));
    fake.SetCell(0, 1, Cell::Number(2));
    fake.SetCell(0, 2, Cell::Number(3));
    fake.SetCell(1, 0, Cell::Text("m3"));
    XLOPER12* table = To12(Range(0, 0, 0, 2));
    struct Case {
        const char* what;
        XLOPER* model;
        std::string expected;
    } cases[] = {
        {"model not a text", Num(1), TextResult("ErrPE")},
        {"model as a reference", Range(1, 1, 0, 0), TextResult("ErrPE")},
        {"model left out", Missing(), TextResult("ErrPE")},
        {"bad name", Text("a.b"), TextResult("ErrBN")},
        {"too long", Text("ninechars"), TextResult("ErrBN")},
        {"no such file", Text("absent"), TextResult("ErrNF")},
        {"not a model", Text("broken"), TextResult("ErrNF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DescribeSingle(CallVorbixRows12(To12(c.model), table, nullptr)), c.expected);
        EXPECT_EQ(DescribeSingle(CallVorbixOutputs12(To12(c.model), {table})), c.expected);
    }
    // Of the call as a whole: no table, an unreadable flag, a table beyond a worksheet's rows.
    EXPECT_EQ(DescribeSingle(CallVorbixRows12(Name12("m3"), To12(Missing()), nullptr)),
              ErrorResult(xlerrValue));
    EXPECT_EQ(DescribeSingle(CallVorbixRows12(Name12("m3"), table, To12(Text("yes")))),
              ErrorResult(xlerrValue));
    fake.SetCell(2, 0, Cell::Text("TRUE"));
    EXPECT_EQ(DescribeSingle(CallVorbixRows12(Name12("m3"), table, To12(Range(2, 2, 0, 0)))),
              ErrorResult(xlerrValue));
    std::vector<XLOPER12> tooMany(1048577);
    for (XLOPER12& cell : tooMany) {
        cell.xltype = xltypeNum;
        cell.val.num = 1;
    }
    XLOPER12 big{};
    big.xltype = xltypeMulti;
    big.val.array.lparray = tooMany.data();
    big.val.array.rows = 1048577;
    big.val.array.columns = 1;
    EXPECT_EQ(DescribeSingle(CallVorbixRows12(Name12("m3"), &big, nullptr)),
              ErrorResult(xlerrValue));
    // Rows wrong as a whole do not touch a cell: a direct value is a table of one cell.
    EXPECT_EQ(DescribeSingle(CallVorbixRows12(Name12("m3"), To12(Num(1)), nullptr)), "array 1 x 1");
    // VorbixOutputs after Vorbix's rules: a wrong count, an error value.
    EXPECT_EQ(DescribeSingle(CallVorbixOutputs12(Name12("m3"), {To12(Num(1))})),
              TextResult("ErrPI"));
    EXPECT_EQ(DescribeSingle(CallVorbixOutputs12(Name12("m3"), {table, To12(Err(xlerrRef))})),
              ErrorResult(xlerrRef));
    EXPECT_EQ(DescribeSingle(CallVorbixOutputs12(Name12("m3"), {table, To12(Text("x"))})),
              ErrorResult(xlerrValue));
}

TEST_F(Rows, AnUncalculatedCellGivesTheNullResult) {
    AddModel("m3", NetShape{});
    PutTable(0, {{&kOne, &kTwo, &kThree}, {&kOne, &kTwo, &kThree}});
    fake.SetCell(1, 1, Cell::Uncalculated());
    fake.SetCell(5, 0, Cell::Uncalculated());
    XLOPER12* table = To12(Range(0, 1, 0, 2));
    EXPECT_TRUE(CallVorbixRows12(Name12("m3"), table, nullptr).null);
    EXPECT_TRUE(
        CallVorbixRows12(Name12("m3"), To12(Range(0, 0, 0, 2)), To12(Range(5, 5, 0, 0))).null);
    EXPECT_TRUE(CallVorbixOutputs12(Name12("m3"), {table}).null);
    // Excel calls again once the cell is calculated.
    fake.SetCell(1, 1, Cell::Number(2));
    const ArrayResult again = CallVorbixRows12(Name12("m3"), table, nullptr);
    ASSERT_TRUE(again.array);
    EXPECT_EQ(again.rows, 2);
    EXPECT_EQ(DescribeCell(again.cells[1]), VorbixOnRow("m3", 1, 3));
    // Every array Excel handed out was given back (the fixture checks Outstanding() as well).
    EXPECT_EQ(fake.Outstanding(), 0);
}

TEST_F(Rows, ARowsWrongCountKeepsTheNetworkVorbixOutputsDropsIt) {
    const Reference ref = AddModel("m3", NetShape{});
    PutTable(0, {{&kOne, &kTwo}, {&kOne, &kTwo, &kThree}});
    XLOPER12* table = To12(Range(0, 1, 0, 2));
    CallVorbixRows12(Name12("m3"), table, nullptr);
    EXPECT_EQ(TakeLog(), ref.loadLines);
    const ArrayResult result = CallVorbixRows12(Name12("m3"), table, nullptr);
    EXPECT_EQ(DescribeCell(result.cells[0]), TextResult("ErrPI"));
    EXPECT_EQ(TakeLog(), std::vector<std::string>{}) << "neither unloaded nor loaded again";
    // VorbixOutputs takes Vorbix's arguments and rules: a wrong count drops the network.
    EXPECT_EQ(DescribeSingle(CallVorbixOutputs12(Name12("m3"), {table})), TextResult("ErrPI"));
    EXPECT_EQ(TakeLog(), ref.destroyLines);
}

// A whole column of the big grid, 1,048,576 rows: as a reference coerced by Excel and as an
// array, every row against an in-process evaluation of the same file, and rows here and there,
// the first and the last, against Vorbix on the same cell.
TEST_F(Rows, AWholeColumnOfEveryRow) {
    NetShape shape;
    shape.nin = 1;
    const Reference ref = AddModel("one", shape);
    constexpr int kRows = 1048576;
    auto cellOf = [](int row, int) {
        if (row % 99991 == 5)
            return Cell::Empty();
        if (row % 131071 == 7)
            return Cell::Error(xlerrNA);
        if (row % 65537 == 3)
            return Cell::Text("x");
        return Cell::Number((row % 2001) * 0.37 - 300);
    };
    fake.cellSource = cellOf;
    XLOPER12 column{};
    column.xltype = xltypeSRef;
    column.val.sref.count = 1;
    column.val.sref.ref = {0, kRows - 1, 0, 0};
    std::vector<XLOPER12> elements(kRows);
    for (int r = 0; r < kRows; ++r) {
        const Cell cell = cellOf(r, 0);
        elements[r] = XLOPER12{};
        elements[r].xltype = cell.type;
        if (cell.type == xltypeNum)
            elements[r].val.num = cell.num;
        if (cell.type == xltypeErr)
            elements[r].val.err = cell.err;
        if (cell.type == xltypeStr)
            elements[r].xltype = xltypeBool; // another non-number, without text storage
    }
    XLOPER12 array{};
    array.xltype = xltypeMulti;
    array.val.array.lparray = elements.data();
    array.val.array.rows = kRows;
    array.val.array.columns = 1;
    for (XLOPER12* table : {&column, &array}) {
        const ArrayResult result = CallVorbixRows12(Name12("one"), table, nullptr);
        ASSERT_TRUE(result.array);
        ASSERT_EQ(result.rows, kRows);
        ASSERT_EQ(result.columns, 1);
        int mismatches = 0;
        for (int r = 0; r < kRows && mismatches < 10; ++r) {
            const Cell cell = cellOf(r, 0);
            // One input: a cell without a number is a wrong count, whatever else it holds.
            const std::string expected =
                cell.type == xltypeNum ? NumberResult(ref.Result({cell.num})) : TextResult("ErrPI");
            const std::string given = DescribeCell(result.cells[r]);
            if (given != expected) {
                ++mismatches;
                ADD_FAILURE() << "row " << r << ": " << given << ", expected " << expected;
            }
        }
        for (int r :
             {0, 3, 5, 7, 65535, 65536, 65537 + 3, 99991 + 5, 131071 + 7, 524288, kRows - 1}) {
            // The old interface's references end at row 65,536: VORBIX32's Vorbix cannot be
            // given a cell below (the rows above were checked against the file all the same).
            if (!AddinOffersExcel12() && r >= 65536)
                continue;
            XLOPER12 cell = column;
            cell.val.sref.ref = {r, r, 0, 0};
            EXPECT_EQ(DescribeCell(result.cells[r]),
                      DescribeSingle(CallVorbix12(Name12("one"), {&cell})))
                << "row " << r;
        }
    }
    fake.cellSource = nullptr;
}

TEST_F(Rows, RepeatedCallsGiveEveryArrayBack) {
    NetShape shape;
    shape.nout = 2;
    AddModel("m3", shape);
    constexpr int kRows = 20000;
    std::vector<XLOPER12> elements(static_cast<size_t>(kRows) * 3);
    for (size_t i = 0; i < elements.size(); ++i) {
        elements[i].xltype = xltypeNum;
        elements[i].val.num = static_cast<double>(i % 17);
    }
    XLOPER12 array{};
    array.xltype = xltypeMulti;
    array.val.array.lparray = elements.data();
    array.val.array.rows = kRows;
    array.val.array.columns = 3;
    XLOPER12* every = To12(Bool(true));
    auto call = [&] {
        ArrayResult result = CallVorbixRows12(Name12("m3"), &array, every);
        EXPECT_TRUE(result.marked);
        CallVorbixOutputs12(Name12("m3"), {To12(Num(1)), To12(Num(2)), To12(Num(3))});
    };
    for (int i = 0; i < 5; ++i)
        call(); // the heap settles
    TakeDllFreeCounts();
    const int64_t before = HeapBytes();
    constexpr int kCalls = 200;
    for (int i = 0; i < kCalls; ++i)
        call();
    const int64_t grown = HeapBytes() - before;
    // Each VorbixRows result is 20,000 x 2 cells of 32 bytes: 1.28 MB, 256 MB for all calls if
    // none came back. A few MB of noise (the test's own copies come and go) is allowed.
    EXPECT_LT(grown, 16 << 20) << "the heap grew by " << grown << " bytes over " << kCalls
                               << " calls";
    const DllFreeCounts counts = TakeDllFreeCounts();
    EXPECT_EQ(counts.marked, 2 * kCalls);
    EXPECT_EQ(counts.freed, 2 * kCalls);
}

} // namespace
