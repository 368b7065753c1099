// Array results of the 2007+ interface (VorbixRows, VorbixOutputs): one heap block holding the
// record and its cells, the record marked xlbitDLLFree so that Excel hands it back through
// xlAutoFree12 once it has read it. Texts in the cells point at the constant result texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "excel/xloper12.h"
#include "model/row_scoring.h"

// What making an array result came to.
enum class ArrayStatus {
    kMade,
    kTooLarge, // rows or columns outside what a worksheet can show
    kNoMemory,
};

// A rows x columns array, its cells not yet written, with `extraBytes` of room behind the cells
// for texts that the cells point at (ArrayResultExtra12). Null (with the status) when it is too
// large or memory is short.
XLOPER12* NewArrayResult12(int32_t rows, int32_t columns, ArrayStatus* status,
                           std::size_t extraBytes = 0);

// The room behind the cells of an array that NewArrayResult12 made, aligned for XCHAR.
void* ArrayResultExtra12(XLOPER12* record);

// Is this a record that NewArrayResult12 made (an array marked xlbitDLLFree)?
bool IsArrayResult12(const XLOPER12* record);
void FreeArrayResult12(XLOPER12* record);

// A cell of a row's result in Excel's form: a number, "ErrPI" or an error value.
void SetRowCell12(XLOPER12* cell, const RowCell& value);

// Writes the rows of a call into an array made by NewArrayResult12 of the same width.
class ArrayResultSink final : public RowResultSink {
  public:
    explicit ArrayResultSink(XLOPER12* array) : array_(array) {}
    void PutRow(int32_t row, const RowCell* cells, int32_t width) override;
    void PutRows(const int32_t* rows, const RowCell* cells, int32_t count, int32_t width) override;

  private:
    XLOPER12* array_;
};
