// Scoring a whole table at once: every row of cells walked as Vorbix walks its inputs, and given
// exactly what Vorbix would give for it: "ErrPI" when the count of numbers differs from the
// network's inputs, else the last error value, else #VALUE! for a text or logical value, else
// the outputs in data units (#NUM! for one that is not finite). A row's wrong count does not
// unload the network: the other rows need it.
//
// Rows of the right count are gathered in blocks and go through the batch pass; everything a
// call writes lives in its own work areas (RowWork), never in the network's arrays, so that
// calls on several threads can share one network. Nothing here knows the callers' records: the
// cells are read through a Traits accessor (see WalkCell in model/row_walk.h), so that each
// caller (the add-in over the array Excel hands it, the Python module over an array of numbers)
// walks its own cells in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/row_walk.h"

class CNeural;
struct BatchWork;

// The most rows one call scores: a worksheet's rows.
constexpr int32_t kMaxRows = 1048576;
// The widest result a call gives: a worksheet's columns.
constexpr int32_t kMaxResultColumns = 16384;
// Rows of the right count gathered for one run of the batch pass.
constexpr int32_t kRowBlock = 64;

// One cell of a row's result.
enum class RowCellKind : uint8_t {
    Number,        // `number`: an output in data units, finite
    CountMismatch, // "ErrPI"
    Error,         // `errorCode`: an error value (the row's last one, #VALUE!, or #NUM!)
};

struct RowCell {
    double number;
    int32_t errorCode;
    RowCellKind kind;
};

// Where a call's results go: every row exactly once, not necessarily in row order (a row with
// a wrong count or an error value is handed over at once, the others when their block has been
// computed). `cells` holds `width` cells (1, or the network's output count) and is only valid
// during the call.
class RowResultSink {
  public:
    virtual void PutRow(int32_t row, const RowCell* cells, int32_t width) = 0;
    // The computed rows of a block at once: row rows[i]'s cells at cells + i * width. A sink
    // that can write them in one loop overrides this; by default each goes through PutRow.
    virtual void PutRows(const int32_t* rows, const RowCell* cells, int32_t count, int32_t width) {
        for (int32_t i = 0; i < count; ++i)
            PutRow(rows[i], cells + static_cast<std::size_t>(i) * width, width);
    }

  protected:
    ~RowResultSink() = default;
};

// How a whole call ended; anything but Done means no row was handed over.
enum class ScoreOutcome {
    Done,
    NoRows,      // fewer than one row or one column
    TooManyRows, // more than kMaxRows
    NoOutputs,   // a network without outputs (a loaded one always has one)
    OutOfMemory, // the work areas could not be had
};

// The work areas of one call that scores rows of one network.
struct RowWork {
    CNeural* net;
    int32_t width;        // result cells per row: 1, or every output
    int32_t capacity;     // rows per block
    int32_t pending;      // rows gathered in the block
    int32_t* pendingRows; // their row numbers
    float* inputs;        // capacity rows of nin scaled inputs
    float* outputs;       // capacity rows of nout outputs, in network units
    float* hidden;        // the plain pass's hidden activations
    RowCell* cells;       // a block's result cells, capacity rows of width
    BatchWork* batch;     // null: the rows are computed one by one by the plain pass
    InputSink sink;       // the network's input scaling; its inputs move from slot to slot
};

// Makes the work areas for scoring up to `rows` rows (blocks of at most kRowBlock) of `net`,
// with every output of each row or only the first. Done, NoOutputs or OutOfMemory; nothing is
// left to release unless Done.
ScoreOutcome OpenRowWork(RowWork* work, CNeural* net, int32_t rows, bool allOutputs);
void CloseRowWork(RowWork* work);

// The walk of the next row, into the block's next free slot.
inline RowWalk BeginRow(RowWork* work) {
    InputSink sink = work->sink;
    sink.inputs = work->inputs + static_cast<std::size_t>(work->pending) * work->net->nin;
    return BeginRowWalk(sink);
}

// Ends the walk of row `row`: a wrong count or an error value goes to the sink at once; a row
// of the right count waits in the block, which is computed once full.
void EndRow(RowWork* work, int32_t row, const RowWalk& walk, RowResultSink& sink);

// Computes the rows still waiting in the block and hands them to the sink.
void FinishRows(RowWork* work, RowResultSink& sink);

// Rows ahead of the walk whose cells are asked of memory before the walk reaches them.
constexpr int32_t kPrefetchRows = 8;

// Asks for the cache lines of `bytes` bytes at `from`; only a hint, never a fault.
inline void PrefetchBytes(const void* from, std::size_t bytes) {
    const char* p = static_cast<const char*>(from);
    for (std::size_t b = 0; b < bytes; b += 64)
        __builtin_prefetch(p + b);
}

// Are all `count` cells numbers? Every type read, no branch per cell.
template <class Traits> inline bool AllNumbers(const typename Traits::Cell* cells, int32_t count) {
    bool all = true;
    for (int32_t c = 0; c < count; ++c)
        all &= Traits::Kind(cells[c]) == CellKind::Number;
    return all;
}

// Stores `count` number cells (count <= sink.scaled) as PutInput would, in pairs.
template <class Traits>
inline void StoreNumbers(const InputSink& sink, const typename Traits::Cell* cells, int32_t count) {
    int32_t c = 0;
    for (; c + 2 <= count; c += 2)
        PutScaledInputPair(sink, c, Traits::Number(cells[c]), Traits::Number(cells[c + 1]));
    if (c < count)
        PutScaledInput(sink, c, Traits::Number(cells[c]));
}

// Scores `rows` rows of `columns` cells stored row by row at `cells` (row r's cells at
// cells + r * columns), each walked left to right.
template <class Traits>
ScoreOutcome ScoreRows(CNeural* net, const typename Traits::Cell* cells, int32_t rows,
                       int32_t columns, bool allOutputs, RowResultSink& sink) {
    if (rows < 1 || columns < 1)
        return ScoreOutcome::NoRows;
    if (rows > kMaxRows)
        return ScoreOutcome::TooManyRows;
    RowWork work;
    const ScoreOutcome opened = OpenRowWork(&work, net, rows, allOutputs);
    if (opened != ScoreOutcome::Done)
        return opened;
    const int32_t run = columns < work.sink.scaled ? columns : work.sink.scaled;
    // A row of exactly the network's inputs, all scaled through the doubles, whose cells are
    // all numbers (the usual row) takes the tight path: its types checked at once, its values
    // stored in pairs without a branch per cell, the row queued without a call.
    const bool tight = columns == work.net->nin && run == columns;
    const std::size_t rowBytes = static_cast<std::size_t>(columns) * sizeof(*cells);
    const typename Traits::Cell* row = cells;
    for (int32_t r = 0; r < rows; ++r, row += columns) {
        if (r + kPrefetchRows < rows)
            PrefetchBytes(row + static_cast<std::size_t>(kPrefetchRows) * columns, rowBytes);
        RowWalk walk = BeginRow(&work);
        if (tight && AllNumbers<Traits>(row, columns)) {
            StoreNumbers<Traits>(walk.sink, row, columns);
            work.pendingRows[work.pending] = r;
            if (++work.pending == work.capacity)
                FinishRows(&work, sink);
            continue;
        }
        int32_t c = 0;
        for (; c + 2 <= run; c += 2) {
            if (Traits::Kind(row[c]) != CellKind::Number ||
                Traits::Kind(row[c + 1]) != CellKind::Number) {
                break;
            }
            PutScaledInputPair(walk.sink, c, Traits::Number(row[c]), Traits::Number(row[c + 1]));
        }
        walk.netIn = c; // one number per cell so far
        for (; c < columns; ++c)
            WalkCell<Traits>(&walk, row[c]);
        EndRow(&work, r, walk, sink);
    }
    FinishRows(&work, sink);
    CloseRowWork(&work);
    return ScoreOutcome::Done;
}

// The bytes of a result of `rows` x `width` cells of `cellBytes` bytes each, for a caller that
// allocates it. False when the rows are outside 1..kMaxRows, the width outside
// 1..kMaxResultColumns (a wider result could not spill onto a worksheet), or the bytes would
// not fit in the address space: the caller then answers with an error value.
bool ResultBytes(int64_t rows, int64_t width, std::size_t cellBytes, std::size_t* bytes);
