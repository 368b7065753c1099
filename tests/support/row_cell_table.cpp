/*
 * Stores the rows of a result in one zero-based, row-major block. Open sizes and fills it, PutRow
 * copies rows in any order, and Release returns it to the empty state.
 */
#include "tests/support/row_cell_table.h"

#include <cstddef>

#include "model/memory.h"

RowCellTable::~RowCellTable() {
    Release();
}

void RowCellTable::Release() {
    ZeroFree(cells_);
    cells_ = nullptr;
    rows_ = 0;
    width_ = 0;
    rowsPut_ = 0;
    rowsRefused_ = 0;
}

bool RowCellTable::Open(int32_t rows, int32_t width) {
    // Released first, so a failed Open leaves no old cells and both counters restart at 0.
    Release();
    std::size_t bytes = 0;
    if (!ResultBytes(rows, width, sizeof(RowCell), &bytes))
        return false;
    cells_ = static_cast<RowCell*>(ZeroAlloc(bytes / sizeof(RowCell), sizeof(RowCell)));
    if (cells_ == nullptr)
        return false;
    rows_ = rows;
    width_ = width;
    const std::size_t count = bytes / sizeof(RowCell);
    for (std::size_t i = 0; i < count; ++i)
        cells_[i] = RowCell{0.0, -1, RowCellKind::Error};
    return true;
}

void RowCellTable::PutRow(int32_t row, const RowCell* cells, int32_t width) {
    ++rowsPut_;
    if (row < 0 || row >= rows_ || width != width_) {
        ++rowsRefused_;
        return;
    }
    // Widened before multiplying, so a large table cannot overflow 32 bits; row 2 of width 3
    // starts at cell 6.
    RowCell* target = cells_ + static_cast<std::size_t>(row) * width_;
    for (int32_t c = 0; c < width; ++c)
        target[c] = cells[c];
}
