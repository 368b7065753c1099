#include "array_scoring.h"

#include <cmath>
#include <limits>

#include "model/neural.h"
#include "model/row_scoring.h"

namespace {

// A value of the array as a cell of the row walk.
template <class Value> struct ArrayCell {
    using Cell = Value;
    static CellKind Kind(const Value& cell) {
        return std::isfinite(cell) ? CellKind::Number : CellKind::Other;
    }
    static double Number(const Value& cell) { return static_cast<double>(cell); }
    static int ErrorCode(const Value&) { return kRowErrorValue; }
};

// The one cell of each row of a network without inputs: empty, so that the row holds no number.
struct NoInputCell {
    using Cell = char;
    static CellKind Kind(const char&) { return CellKind::Empty; }
    static double Number(const char&) { return 0.0; }
    static int ErrorCode(const char&) { return kRowErrorValue; }
};

// Writes each row's cells into the caller's arrays, rows counted from `first`.
class ArraySink final : public RowResultSink {
  public:
    ArraySink(double* results, int32_t* codes, int64_t first)
        : results_(results), codes_(codes), first_(first) {}

    void PutRow(int32_t row, const RowCell* cells, int32_t width) override {
        const std::size_t at = static_cast<std::size_t>(first_ + row) * width;
        for (int32_t o = 0; o < width; ++o) {
            const RowCell& cell = cells[o];
            const bool number = cell.kind == RowCellKind::Number;
            results_[at + o] = number ? cell.number : std::numeric_limits<double>::quiet_NaN();
            if (codes_ != nullptr) {
                codes_[at + o] = number                                    ? kStatusNumber
                                 : cell.kind == RowCellKind::CountMismatch ? kStatusCountMismatch
                                                                           : cell.errorCode;
            }
        }
    }

    void PutRows(const int32_t* rows, const RowCell* cells, int32_t count, int32_t width) override {
        for (int32_t i = 0; i < count; ++i)
            PutRow(rows[i], cells + static_cast<std::size_t>(i) * width, width);
    }

  private:
    double* results_;
    int32_t* codes_;
    int64_t first_;
};

template <class Traits>
ArrayScoreOutcome ScoreInChunks(CNeural* net, const typename Traits::Cell* cells,
                                std::size_t rowStride, int64_t rows, int64_t columns,
                                bool allOutputs, double* results, int32_t* codes) {
    // ScoreRows takes at most kMaxRows rows a call.
    for (int64_t first = 0; first < rows; first += kMaxRows) {
        const int64_t count = rows - first < kMaxRows ? rows - first : kMaxRows;
        ArraySink sink(results, codes, first);
        const ScoreOutcome outcome = ScoreRows<Traits>(
            net, cells + static_cast<std::size_t>(first) * rowStride, static_cast<int32_t>(count),
            static_cast<int32_t>(columns), allOutputs, sink);
        if (outcome == ScoreOutcome::OutOfMemory)
            return ArrayScoreOutcome::OutOfMemory;
    }
    return ArrayScoreOutcome::Done;
}

} // namespace

template <class Value>
ArrayScoreOutcome ScoreArray(CNeural* net, const Value* values, int64_t rows, int64_t columns,
                             bool allOutputs, double* results, int32_t* codes) {
    if (rows < 1)
        return ArrayScoreOutcome::Done;
    if (columns < 1) {
        // Every row of a network without inputs is the same empty row, read for each chunk
        // from the start of this block.
        static const char kEmptyRows[kMaxRows] = {};
        return ScoreInChunks<NoInputCell>(net, kEmptyRows, 0, rows, 1, allOutputs, results, codes);
    }
    return ScoreInChunks<ArrayCell<Value>>(net, values, static_cast<std::size_t>(columns), rows,
                                           columns, allOutputs, results, codes);
}

template ArrayScoreOutcome ScoreArray<double>(CNeural*, const double*, int64_t, int64_t, bool,
                                              double*, int32_t*);
template ArrayScoreOutcome ScoreArray<float>(CNeural*, const float*, int64_t, int64_t, bool,
                                             double*, int32_t*);

const char* StatusText(int32_t code) {
    // Cells of an array are numbers or not: no error value comes from them, so these are all
    // the codes a row can end with.
    switch (code) {
    case kStatusNumber:
        return "";
    case kStatusCountMismatch:
        return "ErrPI";
    case kRowErrorNum:
        return "#NUM!";
    default:
        return "#VALUE!";
    }
}
