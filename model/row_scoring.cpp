#include "model/row_scoring.h"

#include <cmath>
#include <cstdint>

#include "model/data_mat.h"
#include "model/memory.h"
#include "model/neural.h"
#include "model/packed/batch_pass.h"

namespace {

// Hands over `width` copies of one cell: a row without outputs shows its status in each.
void PutStatusRow(RowWork* work, int32_t row, RowCell cell, RowResultSink& sink) {
    for (int32_t o = 0; o < work->width; ++o)
        work->cells[o] = cell;
    sink.PutRow(row, work->cells, work->width);
}

} // namespace

ScoreOutcome OpenRowWork(RowWork* work, CNeural* net, int32_t rows, bool allOutputs) {
    *work = RowWork{};
    if (net->nout < 1)
        return ScoreOutcome::NoOutputs;
    const int32_t nin = net->nin > 0 ? net->nin : 0;
    const int32_t nhid = net->nhid > 0 ? net->nhid : 0;
    const int32_t nout = net->nout;
    work->net = net;
    work->width = allOutputs ? nout : 1;
    work->capacity = rows < 1 ? 1 : rows < kRowBlock ? rows : kRowBlock;
    const std::size_t capacity = static_cast<std::size_t>(work->capacity);
    // One spare element each: ZeroAlloc gives nothing for a count of 0 (a network without
    // inputs or hidden units).
    work->pendingRows = static_cast<int32_t*>(ZeroAlloc(capacity, sizeof(int32_t)));
    work->inputs = static_cast<float*>(ZeroAlloc(capacity * nin + 1, sizeof(float)));
    work->outputs = static_cast<float*>(ZeroAlloc(capacity * nout + 1, sizeof(float)));
    work->hidden =
        static_cast<float*>(ZeroAlloc(static_cast<std::size_t>(nhid) + 1, sizeof(float)));
    work->cells = static_cast<RowCell*>(
        ZeroAlloc(capacity * static_cast<std::size_t>(work->width), sizeof(RowCell)));
    if (work->pendingRows == nullptr || work->inputs == nullptr || work->outputs == nullptr ||
        work->hidden == nullptr || work->cells == nullptr) {
        CloseRowWork(work);
        return ScoreOutcome::OutOfMemory;
    }
    // Without the batch pass's areas (no packed layout, or memory short for them) every row
    // goes through the plain pass: slower, the same bits.
    if (net->layout != nullptr)
        work->batch = CreateBatchWork(nin, nhid, nout, work->capacity);
    work->sink = BeginInputs(net);
    return ScoreOutcome::Done;
}

void CloseRowWork(RowWork* work) {
    FreeBatchWork(work->batch);
    ZeroFree(work->pendingRows);
    ZeroFree(work->inputs);
    ZeroFree(work->outputs);
    ZeroFree(work->hidden);
    ZeroFree(work->cells);
    *work = RowWork{};
}

void EndRow(RowWork* work, int32_t row, const RowWalk& walk, RowResultSink& sink) {
    // The count first: a wrong count is "ErrPI" whatever else the row holds.
    if (walk.netIn != work->net->nin) {
        PutStatusRow(work, row, RowCell{0.0, 0, RowCellKind::CountMismatch}, sink);
        return;
    }
    if (walk.errorCode != -1) {
        PutStatusRow(work, row, RowCell{0.0, walk.errorCode, RowCellKind::Error}, sink);
        return;
    }
    work->pendingRows[work->pending] = row;
    if (++work->pending == work->capacity)
        FinishRows(work, sink);
}

void FinishRows(RowWork* work, RowResultSink& sink) {
    const int32_t rows = work->pending;
    if (rows == 0)
        return;
    work->pending = 0;
    CNeural* net = work->net;
    const std::size_t nin = static_cast<std::size_t>(net->nin > 0 ? net->nin : 0);
    const std::size_t nout = static_cast<std::size_t>(net->nout);
    if (!RunBatchPass(net, work->batch, work->inputs, work->outputs, rows)) {
        for (int32_t r = 0; r < rows; ++r)
            ReferencePass(net, work->inputs + r * nin, work->hidden, work->outputs + r * nout);
    }
    const int32_t width = work->width;
    RowCell* cells = work->cells;
    for (int32_t r = 0; r < rows; ++r) {
        const float* outputs = work->outputs + r * nout;
        for (int32_t o = 0; o < width; ++o, ++cells) {
            // As Vorbix's result: the output scaled back to data units, widened to double;
            // Excel cannot show a value that is not finite.
            const double value = UnscaleValue(net->datamat, outputs[o], 'O', o);
            *cells = std::isfinite(value) ? RowCell{value, 0, RowCellKind::Number}
                                          : RowCell{0.0, kRowErrorNum, RowCellKind::Error};
        }
    }
    sink.PutRows(work->pendingRows, work->cells, rows, width);
}

bool ResultBytes(int64_t rows, int64_t width, std::size_t cellBytes, std::size_t* bytes) {
    if (rows < 1 || rows > kMaxRows || width < 1 || width > kMaxResultColumns || cellBytes == 0)
        return false;
    // Against PTRDIFF_MAX rather than SIZE_MAX: no allocator hands out a larger block.
    const uint64_t limit = static_cast<uint64_t>(PTRDIFF_MAX);
    const uint64_t cells = static_cast<uint64_t>(rows) * static_cast<uint64_t>(width);
    if (cells > limit / cellBytes)
        return false;
    *bytes = static_cast<std::size_t>(cells * cellBytes);
    return true;
}
