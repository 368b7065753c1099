/*
 * Builds a worksheet function's array result as one block and fills it row by row.
 * NewArrayResult12 makes the block, ArrayResultSink writes its cells, and the free bit has Excel
 * hand the record back, when IsArrayResult12 can tell it from other records before
 * FreeArrayResult12 releases it. No cell is set at creation, so each must be written before Excel
 * sees the result.
 */
#include "addin/array_result12.h"

#include <cstddef>
#include <new>

#include "addin/result_texts.h"

XLOPER12* NewArrayResult12(int32_t rows, int32_t columns, ArrayStatus* status) {
    std::size_t bytes = 0;
    if (!ResultBytes(rows, columns, sizeof(XLOPER12), &bytes)) {
        *status = ArrayStatus::kTooLarge;
        return nullptr;
    }
    // The record first, the cells behind it: one allocation and one release per result.
    const std::size_t cells = bytes / sizeof(XLOPER12);
    // A 3 by 2 result takes 7 records: the head and 6 cells.
    auto* block = new (std::nothrow) XLOPER12[cells + 1];
    if (block == nullptr) {
        *status = ArrayStatus::kNoMemory;
        return nullptr;
    }
    block->xltype = xltypeMulti | xlbitDLLFree;
    block->val.array.lparray = block + 1;
    block->val.array.rows = rows;
    block->val.array.columns = columns;
    *status = ArrayStatus::kMade;
    return block;
}

bool IsArrayResult12(const XLOPER12* record) {
    // The head's pointer to the record right behind it marks a block made here.
    return record != nullptr && record->xltype == (xltypeMulti | xlbitDLLFree) &&
           record->val.array.lparray == record + 1;
}

void FreeArrayResult12(XLOPER12* record) {
    // Needs the head record, not a cell. Texts in cells are constant storage and are not freed.
    delete[] record;
}

void SetRowCell12(XLOPER12* cell, const RowCell& value) {
    switch (value.kind) {
    case RowCellKind::Number:
        cell->xltype = xltypeNum;
        cell->val.num = value.number;
        break;
    case RowCellKind::CountMismatch:
        cell->xltype = xltypeStr;
        // Excel only reads a returned text; the constant storage is never written through this.
        cell->val.str = const_cast<XCHAR*>(WideResultText(kErrPI));
        break;
    default:
        cell->xltype = xltypeErr;
        cell->val.err = value.errorCode;
        break;
    }
}

void ArrayResultSink::PutRow(int32_t row, const RowCell* cells, int32_t width) {
    // Width must equal the array's columns: row 2 of width 3 starts at cell 6. Widening before the
    // product avoids 32-bit overflow.
    XLOPER12* target = array_->val.array.lparray + static_cast<std::size_t>(row) * width;
    for (int32_t c = 0; c < width; ++c)
        SetRowCell12(target + c, cells[c]);
}

void ArrayResultSink::PutRows(const int32_t* rows, const RowCell* cells, int32_t count,
                              int32_t width) {
    XLOPER12* const first = array_->val.array.lparray;
    if (width == 1) {
        // One output per row, almost always a number: written without the switch.
        for (int32_t i = 0; i < count; ++i) {
            // With one column the row number is the cell's index.
            XLOPER12* target = first + rows[i];
            if (cells[i].kind == RowCellKind::Number) {
                target->xltype = xltypeNum;
                target->val.num = cells[i].number;
            } else {
                SetRowCell12(target, cells[i]);
            }
        }
        return;
    }
    // The input is packed while its target rows may be scattered: entry i goes to row rows[i].
    for (int32_t i = 0; i < count; ++i)
        PutRow(rows[i], cells + static_cast<std::size_t>(i) * width, width);
}
