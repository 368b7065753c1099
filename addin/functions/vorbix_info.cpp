// VorbixInfo: what a model expects, as a table that spills: a header row, then one row per input
// and per output with its kind, index, names, training range, scale and offset. A function of the
// 2007+ interface alone; thread-safe: the network is only read, the table is the call's own.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "addin/functions/array_result12.h"
#include "addin/functions/entry_points.h"
#include "addin/functions/excel_api.h"
#include "addin/functions/model_lease.h"
#include "addin/functions/result_texts.h"
#include "excel/ansi_text.h"
#include "excel/fp_state.h"
#include "excel/realign.h"
#include "model/data_mat.h"
#include "model/neural.h"
#include "model/training_range.h"
#include "trace/log.h"

namespace {

using Oper = XLOPER12;

constexpr int32_t kInfoColumns = 8;

// Counted wide texts of the header and the kinds; Excel only reads them.
const XCHAR kKindText[] = u"\x04"
                          u"kind";
const XCHAR kIndexText[] = u"\x05"
                           u"index";
const XCHAR kName1Text[] = u"\x05"
                           u"name1";
const XCHAR kName2Text[] = u"\x05"
                           u"name2";
const XCHAR kMinText[] = u"\x03"
                         u"min";
const XCHAR kMaxText[] = u"\x03"
                         u"max";
const XCHAR kScaleText[] = u"\x05"
                           u"scale";
const XCHAR kOffsetText[] = u"\x06"
                            u"offset";
const XCHAR kInputText[] = u"\x05"
                           u"input";
const XCHAR kOutputText[] = u"\x06"
                            u"output";
// An empty text: the cell shows nothing (a nil cell of an array would show 0).
const XCHAR kNoText[] = u"\x00";

// The longest name fields of a column descriptor, without a terminator when full.
constexpr int kName1Chars = 8;
constexpr int kName2Chars = 9;
// Room for a row's two names as counted wide strings.
constexpr std::size_t kNameUnitsPerRow = (1 + kName1Chars) + (1 + kName2Chars);

void SetText(Oper* cell, const XCHAR* text) {
    cell->xltype = xltypeStr;
    cell->val.str = const_cast<XCHAR*>(text);
}

void SetNumber(Oper* cell, double value) {
    cell->xltype = xltypeNum;
    cell->val.num = value;
}

// The characters of a name field up to its first NUL (at most `room` of them), as a counted wide
// string at *next, which then moves past it. Empty: the shared empty text.
void SetName(Oper* cell, const char* field, int room, XCHAR** next) {
    int length = 0;
    while (length < room && field[length] != '\0')
        ++length;
    if (length == 0) {
        SetText(cell, kNoText);
        return;
    }
    XCHAR* text = *next;
    const int written =
        AnsiToWide(reinterpret_cast<const unsigned char*>(field), length, text + 1, room);
    if (written <= 0) {
        SetText(cell, kNoText);
        return;
    }
    text[0] = static_cast<XCHAR>(written);
    SetText(cell, text);
    *next = text + 1 + written;
}

// One row of the table: column `index` of kind 'I' or 'O'.
void PutColumnRow(Oper* cells, const CNeural* net, char kind, int index, XCHAR** next) {
    const CDataMat* datamat = net->datamat;
    SetText(&cells[0], kind == 'I' ? kInputText : kOutputText);
    SetNumber(&cells[1], index);
    const ColumnDesc* column = ColumnOf(datamat, kind, index);
    if (column != nullptr) {
        SetName(&cells[2], column->name1, kName1Chars, next);
        SetName(&cells[3], column->name2, kName2Chars, next);
    } else {
        SetText(&cells[2], kNoText);
        SetText(&cells[3], kNoText);
    }
    const TrainingRange range = TrainingRangeOf(datamat, kind, index);
    if (range.present) {
        SetNumber(&cells[4], range.dataMin);
        SetNumber(&cells[5], range.dataMax);
    } else {
        SetText(&cells[4], kNoText);
        SetText(&cells[5], kNoText);
    }
    if (column != nullptr) {
        SetNumber(&cells[6], column->scale);
        SetNumber(&cells[7], column->offset);
    } else {
        SetText(&cells[6], kNoText);
        SetText(&cells[7], kNoText);
    }
    // Excel cannot show a NaN or an infinity: such a value reads as #NUM!.
    for (int c = 4; c < kInfoColumns; ++c) {
        if (cells[c].xltype == xltypeNum && !std::isfinite(cells[c].val.num)) {
            cells[c].xltype = xltypeErr;
            cells[c].val.err = xlerrNum;
        }
    }
}

Oper* SingleResult(const CallResult& result) {
    thread_local XLOPER12 record;
    return Excel12Api::Store(&record, result);
}

Oper* InfoTable(const CNeural* net) {
    const int32_t columns = net->nin > 0 ? net->nin : 0;
    const int32_t outputs = net->nout > 0 ? net->nout : 0;
    const int64_t rows = int64_t{1} + columns + outputs;
    if (rows > kMaxRows)
        return SingleResult(ErrorOf(xlerrValue));
    const std::size_t textBytes = static_cast<std::size_t>(rows) * kNameUnitsPerRow * sizeof(XCHAR);
    ArrayStatus status;
    Oper* result = NewArrayResult12(static_cast<int32_t>(rows), kInfoColumns, &status, textBytes);
    if (result == nullptr)
        return SingleResult(ErrorOf(status == ArrayStatus::kTooLarge ? xlerrValue : xlerrNum));
    Oper* cells = result->val.array.lparray;
    XCHAR* next = static_cast<XCHAR*>(ArrayResultExtra12(result));
    const XCHAR* header[kInfoColumns] = {kKindText, kIndexText, kName1Text, kName2Text,
                                         kMinText,  kMaxText,   kScaleText, kOffsetText};
    for (int c = 0; c < kInfoColumns; ++c)
        SetText(&cells[c], header[c]);
    Oper* row = cells + kInfoColumns;
    for (int i = 0; i < columns; ++i, row += kInfoColumns)
        PutColumnRow(row, net, 'I', i, &next);
    for (int i = 0; i < outputs; ++i, row += kInfoColumns)
        PutColumnRow(row, net, 'O', i, &next);
    return result;
}

} // namespace

extern "C" VORBIX_REALIGN XLOPER12* VORBIX_STDCALL VorbixInfo12(XLOPER12* model) {
    DefaultFloatState floatState;
    LogGroup lines;
    const unsigned char* failure = nullptr;
    NetLease lease = LeaseModel(model, &failure);
    if (!lease)
        return SingleResult(TextOf(failure));
    return InfoTable(lease.net());
}
