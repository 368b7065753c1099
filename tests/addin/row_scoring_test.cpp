// Whole tables scored at once: every row gets what Vorbix gives for the same cells (checked
// against the worksheet function itself through the fake Excel, and against the single
// evaluation path for every output), bit for bit, on every vector path, with and without the
// packed layout; the call's own work areas are the only memory written; bad shapes and short
// memory end the call with a clear outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "addin/cache/net_cache.h"
#include "addin/cache/trace_flag.h"
#include "addin/functions/entry_points.h"
#include "host/fake_excel.h"
#include "model/data_mat.h"
#include "model/evaluate.h"
#include "model/memory.h"
#include "model/net_arrays.h"
#include "model/neural.h"
#include "model/packed/packed_pass.h"
#include "model/packed/vector_path.h"
#include "model/row_scoring.h"
#include "tests/support/bits.h"
#include "tests/support/excel_values.h"
#include "tests/support/log_capture.h"
#include "tests/support/net_builder.h"
#include "tests/support/random.h"
#include "tests/support/row_cell_table.h"
#include "tests/support/scoped_vector_path.h"

namespace {

// A cell of no particular record type: what a worksheet cell can hold.
enum class TestKind { Number, Empty, Text, Logical, Error };

struct TestCell {
    TestKind kind;
    double number;
    int error;
};

TestCell N(double value) {
    return {TestKind::Number, value, 0};
}
TestCell E() {
    return {TestKind::Empty, 0.0, 0};
}
TestCell T() {
    return {TestKind::Text, 0.0, 0};
}
TestCell B() {
    return {TestKind::Logical, 0.0, 0};
}
TestCell X(int code) {
    return {TestKind::Error, 0.0, code};
}

struct TestCellTraits {
    using Cell = TestCell;
    static CellKind Kind(const TestCell& cell) {
        switch (cell.kind) {
        case TestKind::Number:
            return CellKind::Number;
        case TestKind::Empty:
            return CellKind::Empty;
        case TestKind::Error:
            return CellKind::Error;
        default:
            return CellKind::Other;
        }
    }
    static double Number(const TestCell& cell) { return cell.number; }
    static int ErrorCode(const TestCell& cell) { return cell.error; }
};

using Rows = std::vector<std::vector<TestCell>>;

// Row by row into one block, each row padded with empty cells to the widest.
std::vector<TestCell> Flatten(const Rows& rows, int32_t* columns) {
    std::size_t widest = 1;
    for (const auto& row : rows)
        widest = std::max(widest, row.size());
    std::vector<TestCell> cells;
    for (const auto& row : rows) {
        cells.insert(cells.end(), row.begin(), row.end());
        cells.insert(cells.end(), widest - row.size(), E());
    }
    *columns = static_cast<int32_t>(widest);
    return cells;
}

struct NetShape {
    int nin;
    int nhid;
    int nout;
    int options;
    bool packed;       // with the packed layout and the doubles copy of the input scaling
    bool zeroOutScale; // output column 0 scales by 0: its results are not finite
};

// The same network from the same shape every time: weights and column scaling from a fixed
// sequence, so that several copies (scored, cached, reference) hold the same bits.
CNeural* BuildNet(const NetShape& shape) {
    CNeural* net = MakeNet(shape.nin, shape.nhid, shape.nout);
    AllocNetArrays(net, shape.nin, shape.nhid, shape.nout, kNetArraysQuadratic);
    net->params->options = shape.options;
    Lcg64 r = {977};
    auto weight = [&r] { return static_cast<float>(r.Unit() * 4.0 - 2.0); };
    for (int h = 0; h < shape.nhid; ++h) {
        net->hidbias[h] = weight();
        net->hidquad[h] = weight() * 0.1f;
        for (int i = 0; i < shape.nin; ++i)
            net->w_ih[h][i] = weight();
    }
    for (int o = 0; o < shape.nout; ++o) {
        net->outbias[o] = weight();
        net->outquad[o] = weight() * 0.1f;
        for (int h = 0; h < shape.nhid; ++h)
            net->w_ho[o][h] = weight();
        for (int i = 0; i < shape.nin; ++i)
            net->w_io[o][i] = weight();
    }
    CDataMat* dm = net->datamat;
    for (int i = 0; i < shape.nin; ++i) {
        dm->incols[i].offset = weight();
        dm->incols[i].scale = 0.2f + static_cast<float>(r.Unit());
    }
    for (int o = 0; o < shape.nout; ++o) {
        dm->outcols[o].offset = weight();
        dm->outcols[o].scale = 0.5f + static_cast<float>(r.Unit());
    }
    if (shape.zeroOutScale)
        dm->outcols[0].scale = 0.0f;
    if (shape.packed)
        BuildPackedCopies(net);
    return net;
}

// What the single evaluation path gives for one row, every output: the walk's rules, then
// EvaluateNumbers (Vorbix's PutInput and forward pass) and each output scaled back.
std::vector<RowCell> ReferenceRow(CNeural* net, const std::vector<TestCell>& row, int width) {
    std::vector<double> numbers;
    int errorCode = -1;
    for (const TestCell& cell : row) {
        if (cell.kind == TestKind::Number)
            numbers.push_back(cell.number);
        else if (cell.kind == TestKind::Error)
            errorCode = cell.error;
        else if (cell.kind != TestKind::Empty)
            errorCode = xlerrValue;
    }
    if (static_cast<int>(numbers.size()) != net->nin)
        return std::vector<RowCell>(width, RowCell{0.0, 0, RowCellKind::CountMismatch});
    if (errorCode != -1)
        return std::vector<RowCell>(width, RowCell{0.0, errorCode, RowCellKind::Error});
    double first = 0.0;
    EXPECT_EQ(EvaluateNumbers(net, numbers.data(), net->nin, &first), EvalStatus::Ok);
    std::vector<RowCell> cells;
    for (int o = 0; o < width; ++o) {
        const double value = UnscaleValue(net->datamat, net->outputs[o], 'O', o);
        if (o == 0) {
            EXPECT_TRUE(SameBits(value, first));
        }
        cells.push_back(std::isfinite(value) ? RowCell{value, 0, RowCellKind::Number}
                                             : RowCell{0.0, xlerrNum, RowCellKind::Error});
    }
    return cells;
}

std::string Describe(const RowCell& cell) {
    switch (cell.kind) {
    case RowCellKind::Number:
        return NumberResult(cell.number);
    case RowCellKind::CountMismatch:
        return TextResult("ErrPI");
    default:
        return ErrorResult(cell.errorCode);
    }
}

bool SameCell(const RowCell& a, const RowCell& b) {
    if (a.kind != b.kind)
        return false;
    if (a.kind == RowCellKind::Number)
        return SameBits(a.number, b.number);
    return a.kind != RowCellKind::Error || a.errorCode == b.errorCode;
}

// Vorbix's result for one row given as a one-row array argument, as a cell.
RowCell VorbixOnRow(ExcelValues* values, const std::vector<TestCell>& row) {
    std::vector<XLOPER*> elements;
    for (const TestCell& cell : row) {
        switch (cell.kind) {
        case TestKind::Number:
            elements.push_back(values->Num(cell.number));
            break;
        case TestKind::Empty:
            elements.push_back(values->Nil());
            break;
        case TestKind::Text:
            elements.push_back(values->Text("7"));
            break;
        case TestKind::Logical:
            elements.push_back(values->Bool(true));
            break;
        case TestKind::Error:
            elements.push_back(values->Err(static_cast<uint16_t>(cell.error)));
            break;
        }
    }
    XLOPER* array = values->Array(1, static_cast<int>(row.size()), elements);
    XLOPER* model = values->Text("rows");
    XLOPER missing{};
    missing.xltype = xltypeMissing;
    XLOPER* m = &missing;
    const XLOPER* result = Vorbix(model, array, m, m, m, m, m, m, m, m, m, m, m, m, m, m, m, m, m,
                                  m, m, m, m, m, m, m, m, m, m);
    if (result == nullptr)
        return RowCell{0.0, -2, RowCellKind::Error};
    if (result->xltype == xltypeNum)
        return RowCell{result->val.num, 0, RowCellKind::Number};
    if (result->xltype == xltypeErr)
        return RowCell{0.0, result->val.err, RowCellKind::Error};
    if (result->xltype == xltypeStr && Describe(result) == TextResult("ErrPI"))
        return RowCell{0.0, 0, RowCellKind::CountMismatch};
    return RowCell{0.0, -3, RowCellKind::Error};
}

// Keeps a network of `shape` in the cache under "rows" for Vorbix (which drops it after a
// wrong count).
void CacheNet(const NetShape& shape) {
    static const unsigned char name[] = "\x04rows";
    if (NetCache[0].net != nullptr && NetCache[0].namelen == 4)
        return;
    for (int i = 0; i < kNetSlotCount; ++i)
        UnloadNet(i);
    ASSERT_EQ(PutNet(name, BuildNet(shape)), 0);
}

constexpr double kHuge = 1e300; // a number Excel holds that single precision cannot

struct RowSet {
    const char* name;
    Rows rows;
};

// Rows of every kind for a network of three inputs.
std::vector<RowSet> FixedRowSets() {
    return {
        {"numbers", {{N(1), N(2), N(3)}, {N(-0.5), N(0), N(12.25)}, {N(40), N(41), N(42)}}},
        {"a single row", {{N(0.1), N(0.2), N(0.3)}}},
        {"empty cells are skipped",
         {{N(1), E(), N(2), N(3)}, {E(), E(), E(), E()}, {N(1), N(2), E(), E()}}},
        {"texts and logical values",
         {{N(1), N(2), N(3), T()}, {B(), N(1), N(2), N(3)}, {N(1), T(), N(2)}}},
        {"error values, the last one wins",
         {{X(xlerrNA), N(1), N(2), X(xlerrDiv0), N(3)},
          {N(1), X(xlerrRef), N(2), T(), N(3)},
          {N(1), T(), N(2), X(xlerrNum), N(3)}}},
        {"the count comes before error values",
         {{X(xlerrNA), N(1), N(2)}, {N(1), N(2), N(3), N(4), X(xlerrDiv0)}, {T(), B(), E()}}},
        {"wrong counts", {{N(1), N(2)}, {N(1), N(2), N(3), N(4)}, {N(1)}}},
        {"results that are not finite",
         {{N(kHuge), N(-kHuge), N(1)},
          {N(-kHuge), N(kHuge), N(-kHuge)},
          {N(kHuge), N(kHuge), N(kHuge)},
          {N(3.5e38), N(-3.5e38), N(0)},
          {N(1e-320), N(-0.0), N(0.0)}}},
    };
}

// Many rows, enough for whole blocks and a remainder: `numbers` numbers each and two more cells
// of any kind at random places, numbers of every range.
Rows RandomRows(int count, uint64_t seed, int numbers = 3) {
    Lcg64 r = {seed};
    auto number = [&r]() {
        switch (r.Next32() % 32) {
        case 0:
            return kHuge;
        case 1:
            return -kHuge;
        case 2:
            return 0.0;
        case 3:
            return 5e38;
        default:
            return r.Unit() * 200.0 - 100.0;
        }
    };
    Rows rows;
    for (int i = 0; i < count; ++i) {
        std::vector<TestCell> row;
        for (int i = 0; i < numbers; ++i)
            row.push_back(N(number()));
        for (int extra = 0; extra < 2; ++extra) {
            const uint32_t pick = r.Next32() % 20;
            TestCell cell = pick < 13   ? E()
                            : pick < 15 ? T()
                            : pick < 17 ? B()
                            : pick < 19 ? X(pick == 17 ? xlerrNA : xlerrDiv0)
                                        : N(number());
            row.insert(row.begin() + r.Next32() % (row.size() + 1), cell);
        }
        rows.push_back(row);
    }
    return rows;
}

const NetShape kShapes[] = {
    {3, 5, 2, 0, true, false},
    {3, 5, 2, kOptDirect | kOptHiddenQuad | kOptOutputQuad, true, false},
    {3, 20, 3, kOptHiddenQuad, false, false}, // no packed layout: the plain pass
    {3, 0, 4, kOptDirect | kOptOutputQuad, true, false},
    {3, 4, 2, 0, true, true}, // output 0 not finite
};

// Scores `rows` both ways (first output, every output) and compares every cell with the
// reference; with `vorbix`, the first output also with Vorbix itself on the same cells.
// What the reference gave, cell by cell, so that a test can see its fixture shows every kind.
struct Tally {
    int numbers = 0;
    int countMismatches = 0;
    int valueErrors = 0;
    int otherErrors = 0;
    int notFinite = 0;
};

void Count(Tally* tally, const RowCell& cell) {
    if (cell.kind == RowCellKind::Number)
        ++tally->numbers;
    else if (cell.kind == RowCellKind::CountMismatch)
        ++tally->countMismatches;
    else if (cell.errorCode == xlerrNum)
        ++tally->notFinite;
    else if (cell.errorCode == xlerrValue)
        ++tally->valueErrors;
    else
        ++tally->otherErrors;
}

void ExpectRowsAsVorbixGives(const NetShape& shape, const Rows& rows, const std::string& label,
                             bool vorbix, Tally* tally) {
    ExcelValues values;
    int32_t columns = 0;
    const std::vector<TestCell> cells = Flatten(rows, &columns);
    CNeural* scored = BuildNet(shape);
    CNeural* reference = BuildNet(shape);
    const int32_t count = static_cast<int32_t>(rows.size());
    for (bool allOutputs : {false, true}) {
        const int width = allOutputs ? shape.nout : 1;
        RowCellTable table;
        ASSERT_TRUE(table.Open(count, width));
        ASSERT_EQ(
            ScoreRows<TestCellTraits>(scored, cells.data(), count, columns, allOutputs, table),
            ScoreOutcome::Done);
        EXPECT_EQ(table.rowsPut(), count) << label;
        EXPECT_EQ(table.rowsRefused(), 0) << label;
        for (int32_t r = 0; r < count; ++r) {
            const std::vector<RowCell> expected = ReferenceRow(reference, rows[r], width);
            for (int o = 0; o < width; ++o) {
                ASSERT_TRUE(SameCell(table.At(r, o), expected[o]))
                    << label << " row " << r << " output " << o << ": rows "
                    << Describe(table.At(r, o)) << ", single " << Describe(expected[o]);
                Count(tally, expected[o]);
            }
            if (vorbix && !allOutputs) {
                CacheNet(shape);
                const RowCell given = VorbixOnRow(&values, rows[r]);
                ASSERT_TRUE(SameCell(table.At(r, 0), given))
                    << label << " row " << r << ": rows " << Describe(table.At(r, 0)) << ", Vorbix "
                    << Describe(given);
            }
        }
    }
    delete scored;
    delete reference;
}

class RowScoring : public ::testing::Test {
  protected:
    void SetUp() override {
        LibraryAttach();
        InstallFakeExcel(&fake_);
        iTrace = 0;
    }
    void TearDown() override {
        for (int i = 0; i < kNetSlotCount; ++i)
            UnloadNet(i);
        EXPECT_EQ(fake_.problems, std::vector<std::string>{});
        EXPECT_EQ(fake_.Outstanding(), 0);
        InstallFakeExcel(nullptr);
    }

    FakeExcel fake_;
    LogCapture log_;
};

TEST_F(RowScoring, EveryRowGetsWhatVorbixGivesForItsCells) {
    for (const NetShape& shape : kShapes) {
        Tally tally;
        for (const RowSet& set : FixedRowSets()) {
            const std::string label = std::string(set.name) + ", network " +
                                      std::to_string(shape.nhid) + " hidden, options " +
                                      std::to_string(shape.options);
            ExpectRowsAsVorbixGives(shape, set.rows, label, true, &tally);
            UnloadNet(0); // the next shape gets its own network
        }
        EXPECT_GT(tally.notFinite, 0)
            << "the fixture shows no #NUM! for " << shape.nhid << " hidden";
    }
}

TEST_F(RowScoring, ManyRowsGiveTheSingleEvaluationsBitsOnEveryVectorPath) {
    std::vector<NetShape> shapes(std::begin(kShapes), std::end(kShapes));
    shapes.push_back({12, 9, 3, kOptDirect | kOptOutputQuad, true, false}); // longer runs of pairs
    shapes.push_back({11, 9, 1, 0, true, false});                           // an odd input count
    for (VectorPath path : SupportedVectorPaths()) {
        ScopedVectorPath scoped(path);
        ASSERT_TRUE(scoped.forced()) << VectorPathName(path);
        for (const NetShape& shape : shapes) {
            const Rows rows = RandomRows(1000, 31, shape.nin); // 15 whole blocks and a remainder
            Tally tally;
            ExpectRowsAsVorbixGives(shape, rows,
                                    std::string(VectorPathName(path)) + ", " +
                                        std::to_string(shape.nhid) + " hidden",
                                    path == SupportedVectorPaths().front(), &tally);
            UnloadNet(0);
            // The fixture holds rows of every kind.
            EXPECT_GT(tally.numbers, 200);
            EXPECT_GT(tally.countMismatches, 50);
            EXPECT_GT(tally.valueErrors, 50);
            EXPECT_GT(tally.otherErrors, 20);
        }
    }
}

// The network's own vectors stay as they were: calls on other threads may be using them.
TEST_F(RowScoring, WritesNothingIntoTheNetwork) {
    const NetShape shapes[] = {{3, 5, 2, 0, true, false}, {3, 5, 2, 0, false, false}};
    for (const NetShape& shape : shapes) {
        CNeural* net = BuildNet(shape);
        std::fill(net->inputs, net->inputs + 3, -7.0f);
        std::fill(net->hidden, net->hidden + 5, -7.0f);
        std::fill(net->outputs, net->outputs + 2, -7.0f);
        int32_t columns = 0;
        const std::vector<TestCell> cells = Flatten(RandomRows(200, 5), &columns);
        RowCellTable table;
        ASSERT_TRUE(table.Open(200, 2));
        ASSERT_EQ(ScoreRows<TestCellTraits>(net, cells.data(), 200, columns, true, table),
                  ScoreOutcome::Done);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(net->inputs[i], -7.0f);
        for (int h = 0; h < 5; ++h)
            EXPECT_EQ(net->hidden[h], -7.0f);
        for (int o = 0; o < 2; ++o)
            EXPECT_EQ(net->outputs[o], -7.0f);
        delete net;
    }
}

TEST_F(RowScoring, ShapesItCannotScoreEndTheCallWithoutAnyRow) {
    CNeural* net = BuildNet({3, 5, 2, 0, true, false});
    CNeural* noOutputs = MakeNet(3, 2, 0);
    const std::vector<TestCell> cells = {N(1), N(2), N(3)};
    struct Case {
        const char* name;
        CNeural* net;
        int32_t rows;
        int32_t columns;
        ScoreOutcome outcome;
    } cases[] = {
        {"no rows", net, 0, 3, ScoreOutcome::NoRows},
        {"negative rows", net, -1, 3, ScoreOutcome::NoRows},
        {"no columns", net, 1, 0, ScoreOutcome::NoRows},
        {"a worksheet's rows and one more", net, kMaxRows + 1, 3, ScoreOutcome::TooManyRows},
        {"a network without outputs", noOutputs, 1, 3, ScoreOutcome::NoOutputs},
    };
    for (const Case& c : cases) {
        RowCellTable table;
        ASSERT_TRUE(table.Open(1, 1));
        EXPECT_EQ(ScoreRows<TestCellTraits>(c.net, cells.data(), c.rows, c.columns, false, table),
                  c.outcome)
            << c.name;
        EXPECT_EQ(table.rowsPut(), 0) << c.name;
    }
    delete net;
    delete noOutputs;
}

// A worksheet's every row in one call: an input and a second column, with a row of each kind
// now and then.
TEST_F(RowScoring, AWorksheetsEveryRowInOneCall) {
    CNeural* net = BuildNet({1, 3, 1, 0, true, false});
    CNeural* reference = BuildNet({1, 3, 1, 0, true, false});
    std::vector<TestCell> cells(std::size_t{kMaxRows} * 2, E());
    for (int32_t r = 0; r < kMaxRows; ++r) {
        if (r % 1000 != 7)
            cells[2 * r] = N(r * 0.001);
        if (r % 1000 == 9)
            cells[2 * r + 1] = X(xlerrNA);
    }
    RowCellTable table;
    ASSERT_TRUE(table.Open(kMaxRows, 1));
    ASSERT_EQ(ScoreRows<TestCellTraits>(net, cells.data(), kMaxRows, 2, false, table),
              ScoreOutcome::Done);
    EXPECT_EQ(table.rowsPut(), kMaxRows);
    EXPECT_EQ(table.rowsRefused(), 0);
    for (int32_t r : {0, 7, 9, 63, 64, 65, kMaxRows - 1000 + 7, kMaxRows - 1}) {
        const RowCell expected = ReferenceRow(reference, {cells[2 * r], cells[2 * r + 1]}, 1)[0];
        EXPECT_TRUE(SameCell(table.At(r, 0), expected))
            << "row " << r << ": " << Describe(table.At(r, 0)) << ", single " << Describe(expected);
    }
    EXPECT_EQ(table.At(7, 0).kind, RowCellKind::CountMismatch);
    EXPECT_EQ(table.At(9, 0).errorCode, xlerrNA);
    EXPECT_EQ(table.At(kMaxRows - 1, 0).kind, RowCellKind::Number);
    delete net;
    delete reference;
}

// Short memory for the call's small areas ends it with OutOfMemory, leaving nothing allocated;
// short memory for the batch pass's areas only costs speed: the plain pass gives the same bits.
TEST_F(RowScoring, ShortMemoryEndsTheCallCleanlyOrFallsBackToThePlainPass) {
    const NetShape shape = {3, 5, 2, kOptDirect, true, false};
    CNeural* net = BuildNet(shape);
    int32_t columns = 0;
    const Rows rows = RandomRows(150, 8);
    const std::vector<TestCell> cells = Flatten(rows, &columns);
    RowCellTable expected;
    ASSERT_TRUE(expected.Open(150, 2));
    ASSERT_EQ(ScoreRows<TestCellTraits>(net, cells.data(), 150, columns, true, expected),
              ScoreOutcome::Done);
    // The call's five areas, then the batch work's record and its five arrays.
    for (long failing = 1; failing <= 11; ++failing) {
        RowCellTable table;
        ASSERT_TRUE(table.Open(150, 2));
        const long live = LiveAllocationCount();
        SetAllocFailureCountdown(failing);
        const ScoreOutcome outcome =
            ScoreRows<TestCellTraits>(net, cells.data(), 150, columns, true, table);
        SetAllocFailureCountdown(0);
        EXPECT_EQ(LiveAllocationCount(), live) << "failing allocation " << failing;
        if (failing <= 5) {
            EXPECT_EQ(outcome, ScoreOutcome::OutOfMemory) << "failing allocation " << failing;
            EXPECT_EQ(table.rowsPut(), 0);
            continue;
        }
        ASSERT_EQ(outcome, ScoreOutcome::Done) << "failing allocation " << failing;
        for (int32_t r = 0; r < 150; ++r) {
            for (int o = 0; o < 2; ++o) {
                ASSERT_TRUE(SameCell(table.At(r, o), expected.At(r, o)))
                    << "failing allocation " << failing << " row " << r << " output " << o;
            }
        }
    }
    delete net;
}

// One evaluation of a call's arguments (direct numbers, then a range's cells), all outputs from
// the row pieces, as VorbixOutputs takes them: the first is Vorbix's result for the same
// arguments, bit for bit, and the others are the single evaluation's outputs.
TEST_F(RowScoring, OneEvaluationOfArgumentsGivesEveryOutputAndVorbixsFirst) {
    const NetShape shape = {3, 5, 4, kOptDirect | kOptHiddenQuad, true, false};
    CNeural* net = BuildNet(shape);
    CNeural* reference = BuildNet(shape);
    const std::vector<std::vector<TestCell>> argumentLists = {
        {N(1.5), N(-2), N(40)}, {N(0.25), E(), N(7), N(-3)}, {N(1), N(2)}, {N(1), T(), N(2), N(3)}};
    for (const auto& arguments : argumentLists) {
        RowWork work;
        ASSERT_EQ(OpenRowWork(&work, net, 1, true), ScoreOutcome::Done);
        RowWalk walk = BeginRow(&work);
        WalkNumber(&walk, arguments[0].number); // a direct number
        for (std::size_t i = 1; i < arguments.size(); ++i)
            WalkCell<TestCellTraits>(&walk, arguments[i]); // a range's cells
        RowCellTable table;
        ASSERT_TRUE(table.Open(1, shape.nout));
        EndRow(&work, 0, walk, table);
        FinishRows(&work, table);
        CloseRowWork(&work);
        ASSERT_EQ(table.rowsPut(), 1);
        const std::vector<RowCell> expected = ReferenceRow(reference, arguments, shape.nout);
        for (int o = 0; o < shape.nout; ++o)
            EXPECT_TRUE(SameCell(table.At(0, o), expected[o])) << "output " << o;
        CacheNet(shape);
        ExcelValues values;
        const RowCell given = VorbixOnRow(&values, arguments);
        EXPECT_TRUE(SameCell(table.At(0, 0), given))
            << Describe(table.At(0, 0)) << ", Vorbix " << Describe(given);
    }
    delete net;
    delete reference;
}

TEST(ResultBytes, CountsWithinAWorksheetAndTheAddressSpaceOnly) {
    const std::size_t cell = 32;
    struct Case {
        int64_t rows;
        int64_t width;
        std::size_t cellBytes;
        bool fits;
        std::size_t bytes;
    } cases[] = {
        {1, 1, cell, true, 32},
        {kMaxRows, 1, cell, true, std::size_t{kMaxRows} * 32},
        {kMaxRows, 16, 8, true, std::size_t{kMaxRows} * 16 * 8},
        {kMaxRows + 1, 1, cell, false, 0},
        {0, 1, cell, false, 0},
        {1, 0, cell, false, 0},
        {-5, -5, cell, false, 0},
        {1, 1, 0, false, 0},
        {1, kMaxResultColumns, cell, true, std::size_t{kMaxResultColumns} * 32},
        {1, kMaxResultColumns + 1, cell, false, 0}, // wider than a worksheet
        {kMaxRows, std::numeric_limits<int64_t>::max() / 2, cell, false, 0},
        {1, 1, std::numeric_limits<std::size_t>::max() / 2 + 1, false,
         0}, // beyond the address space
    };
    for (const Case& c : cases) {
        std::size_t bytes = 0;
        EXPECT_EQ(ResultBytes(c.rows, c.width, c.cellBytes, &bytes), c.fits)
            << c.rows << " x " << c.width << " x " << c.cellBytes;
        if (c.fits) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

TEST(RowCellTableTest, RefusesWhatItCannotHoldAndKeepsRowsInPlace) {
    RowCellTable table;
    EXPECT_FALSE(table.Open(kMaxRows + 1, 1));
    EXPECT_FALSE(table.Open(1, kMaxResultColumns + 1));
    SetAllocFailureCountdown(1); // memory short for a worksheet's every row and column
    EXPECT_FALSE(table.Open(kMaxRows, kMaxResultColumns));
    SetAllocFailureCountdown(0);
    EXPECT_EQ(table.rows(), 0);
    ASSERT_TRUE(table.Open(2, 3));
    EXPECT_EQ(table.At(1, 2).errorCode, -1) << "an unput row is not any of Excel's values";
    const RowCell cells[3] = {{1.5, 0, RowCellKind::Number},
                              {0, 0, RowCellKind::CountMismatch},
                              {0, xlerrNum, RowCellKind::Error}};
    table.PutRow(1, cells, 3);
    table.PutRow(2, cells, 3); // no such row
    table.PutRow(0, cells, 2); // another width
    EXPECT_EQ(table.rowsPut(), 3);
    EXPECT_EQ(table.rowsRefused(), 2);
    EXPECT_EQ(table.At(1, 0).number, 1.5);
    EXPECT_EQ(table.At(0, 0).errorCode, -1);
}

} // namespace
