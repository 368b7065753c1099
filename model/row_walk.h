// The walk over the values of one evaluation, for callers that gather them from cells of any
// record type (the rows of a table, the arguments of a call): numbers in order, each stored by
// PutInput and counted also beyond the network's inputs; empty cells skipped; the last error
// value kept; every other value (text, logical value, anything unknown) counted as #VALUE!.
// The same rules as Vorbix's walk, over a sink whose input vector the caller owns.
#pragma once

#include <cstdint>

#include "model/evaluate.h"

// The error codes a walk and a row's result give of their own: the numbers of the spreadsheet
// error values #VALUE! (a value that is not a number) and #NUM! (a result that is not finite),
// so that every caller reads one set of codes. Other codes come from the cells as they are.
constexpr int32_t kRowErrorValue = 15;
constexpr int32_t kRowErrorNum = 36;

// What a cell is to the walk.
enum class CellKind : uint8_t { Number, Empty, Error, Other };

// The state of one evaluation's walk.
struct RowWalk {
    InputSink sink;    // inputs: the caller's vector of the network's input count
    int32_t netIn;     // numeric values seen, also those beyond the network's inputs (at most
                       // INT32_MAX: the count saturates)
    int32_t errorCode; // the last error value seen, -1 for none
};

inline RowWalk BeginRowWalk(const InputSink& sink) {
    return {sink, 0, -1};
}

inline void WalkNumber(RowWalk* walk, double value) {
    PutInput(walk->sink, walk->netIn, value);
    // The count stops at the largest int32 (no network has that many inputs), so that 2^32 and
    // more numbers, which a 64-bit Excel can pass in one array, never wrap to a valid count.
    walk->netIn += walk->netIn != INT32_MAX ? 1 : 0;
}

// One cell read through Traits, a record-agnostic accessor with
//   using Cell = ...;
//   static CellKind Kind(const Cell&);
//   static double Number(const Cell&);   // for CellKind::Number
//   static int ErrorCode(const Cell&);   // for CellKind::Error: the error value's number
template <class Traits> inline void WalkCell(RowWalk* walk, const typename Traits::Cell& cell) {
    switch (Traits::Kind(cell)) {
    case CellKind::Number:
        WalkNumber(walk, Traits::Number(cell));
        break;
    case CellKind::Empty:
        break;
    case CellKind::Error:
        walk->errorCode = Traits::ErrorCode(cell);
        break;
    case CellKind::Other:
        walk->errorCode = kRowErrorValue;
        break;
    }
}
