// Excel's value records as the cells of the row walk (model/row_walk.h).
#pragma once

#include "excel/xloper.h"
#include "excel/xloper12.h"
#include "model/row_walk.h"

static_assert(kRowErrorValue == xlerrValue && kRowErrorNum == xlerrNum,
              "the row walk's codes are Excel's error numbers");

// Excel's value records as cells (XLOPER or XLOPER12): what each type is to the walk. An element
// of an array that Excel hands out carries no ownership bits, so the type is read as it is.
template <class Oper> struct OperCell {
    using Cell = Oper;
    static CellKind Kind(const Oper& cell) {
        switch (cell.xltype) {
        case xltypeNum:
            return CellKind::Number;
        case xltypeNil:
            return CellKind::Empty;
        case xltypeErr:
            return CellKind::Error;
        default:
            return CellKind::Other;
        }
    }
    static double Number(const Oper& cell) { return cell.val.num; }
    static int ErrorCode(const Oper& cell) { return cell.val.err; }
};
