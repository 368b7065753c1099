// A sink that keeps every cell of a call's result, rows x width, in one block: for callers that
// want the whole table before they turn it into another form. Up to kMaxRows rows of any width
// that fits in memory; a table that does not fit is refused, not attempted.
#pragma once

#include <cstdint>

#include "model/row_scoring.h"

class RowCellTable final : public RowResultSink {
  public:
    RowCellTable() = default;
    RowCellTable(const RowCellTable&) = delete;
    RowCellTable& operator=(const RowCellTable&) = delete;
    ~RowCellTable();

    // Makes room for rows x width cells, each an error cell of code -1 (no error of Excel's)
    // until its row is put. False, with an empty table, when the count is out of range or
    // memory is short.
    bool Open(int32_t rows, int32_t width);

    void PutRow(int32_t row, const RowCell* cells, int32_t width) override;

    int32_t rows() const { return rows_; }
    int32_t width() const { return width_; }
    const RowCell& At(int32_t row, int32_t column) const {
        return cells_[static_cast<int64_t>(row) * width_ + column];
    }
    // Rows put so far, also those refused for being out of range or of another width.
    int64_t rowsPut() const { return rowsPut_; }
    // Rows put that the table has no place for (a fault of the caller).
    int64_t rowsRefused() const { return rowsRefused_; }

  private:
    void Release();

    RowCell* cells_ = nullptr;
    int32_t rows_ = 0;
    int32_t width_ = 0;
    int64_t rowsPut_ = 0;
    int64_t rowsRefused_ = 0;
};
