// The two interfaces through which Excel calls the worksheet functions, as small adapters over
// their value records, so that each function's walk and result rules are written once (as a
// template over the adapter) and serve both: Excel4Api for XLOPER and Excel4v, Excel12Api for
// XLOPER12 and Excel12v (Excel 2007 and later, thread-safe calls).
#pragma once

#include <cmath>
#include <cstdint>

#include "addin/cache/model_name.h"
#include "addin/functions/result_texts.h"
#include "excel/missing_arg.h"
#include "excel/xl_call.h"
#include "excel/xl_call12.h"
#include "excel/xloper.h"
#include "excel/xloper12.h"

// What a worksheet call gives, before it is written into the record of its interface.
struct CallResult {
    enum Kind { kNone, kText, kError, kNumber } kind;
    const unsigned char* text; // kText: one of the result texts
    int32_t error;             // kError
    double number;             // kNumber
};

// No value: an uncalculated cell behind an argument, Excel calls again.
inline CallResult NoResult() {
    return {CallResult::kNone, nullptr, 0, 0.0};
}
inline CallResult TextOf(const unsigned char* text) {
    return {CallResult::kText, text, 0, 0.0};
}
inline CallResult ErrorOf(int32_t code) {
    return {CallResult::kError, nullptr, code, 0.0};
}
inline CallResult NumberOf(double value) {
    return {CallResult::kNumber, nullptr, 0, value};
}

// How a model name argument reads.
enum class NameStatus {
    kText,    // the counted ANSI string is ready
    kNotText, // not a text: "ErrPE"
    kBadName, // a text that no model can have (no ANSI form): "ErrBN"
};

struct WideNameMemo;

// Room for a model name as counted ANSI bytes: a length byte and up to 255 bytes.
struct NameBuffer {
    unsigned char bytes[256];
};

struct Excel4Api {
    using Oper = XLOPER;

    static Oper* OrMissing(Oper* arg) { return ::OrMissing(arg); }

    // Coerces `source` into an array of values that Excel owns; returns Excel's code.
    static int CoerceToArray(Oper* source, Oper* array) {
        return XlCall(xlCoerce, array, 2, source, NewIntOper(xltypeMulti));
    }
    static void Free(Oper* value) { XlCall(xlFree, nullptr, 1, value); }

    // Excel hands the old interface texts as counted ANSI strings already: used as they are.
    static NameStatus ModelName(Oper* model, NameBuffer*, const unsigned char** name) {
        if (model->xltype != xltypeStr || model->val.str == nullptr)
            return NameStatus::kNotText;
        *name = model->val.str;
        return NameStatus::kText;
    }

    // ModelName, and a text that CheckValid refuses reads as a bad name too.
    static NameStatus ValidName(Oper* model, NameBuffer* buffer, const unsigned char** name,
                                WideNameMemo*) {
        const NameStatus status = ModelName(model, buffer, name);
        if (status == NameStatus::kText && CheckValid(*name) != 0)
            return NameStatus::kBadName;
        return status;
    }

    // Writes the result into the function's own record; null for no value.
    static Oper* Store(Oper* record, const CallResult& result) {
        switch (result.kind) {
        case CallResult::kText:
            SetTextResult(record, result.text);
            return record;
        case CallResult::kError:
            SetErrorResult(record, result.error);
            return record;
        case CallResult::kNumber:
            SetNumberResult(record, result.number);
            return record;
        default:
            return nullptr;
        }
    }
};

struct Excel12Api {
    using Oper = XLOPER12;

    static Oper* OrMissing(Oper* arg) { return OrMissing12(arg); }

    static int CoerceToArray(Oper* source, Oper* array) {
        return XlCall12(xlCoerce, array, 2, source, NewIntOper12(xltypeMulti));
    }
    static void Free(Oper* value) { XlCall12(xlFree, nullptr, 1, value); }

    // The wide text in the ANSI code page, as Excel converts a text it hands to the old
    // interface, so that a name gives the same result and opens the same file in both.
    static NameStatus ModelName(Oper* model, NameBuffer* buffer, const unsigned char** name);

    // ModelName and CheckValid, a refused name reading as a bad name. With `memo` (the calling
    // thread's) and tracing off, the name that passed last is recognised by its wide characters
    // and neither converted nor checked again; a name that passes is remembered there.
    static NameStatus ValidName(Oper* model, NameBuffer* buffer, const unsigned char** name,
                                WideNameMemo* memo);

    // Writes the result into `record`, the calling thread's own record of the function (a
    // thread_local of the entry point, not marked for xlAutoFree12: Excel reads a result before
    // it calls the function again on the same thread); null for no value. A finite number, the
    // usual result, is written here without a call.
    static Oper* Store(Oper* record, const CallResult& result) {
        if (result.kind == CallResult::kNumber && std::isfinite(result.number)) {
            record->xltype = xltypeNum;
            record->val.num = result.number;
            return record;
        }
        return StoreOther(record, result);
    }
    static Oper* StoreOther(Oper* record, const CallResult& result);
};

// Releases a heap record marked xlbitDLLFree (what xlAutoFree12 does); others are left alone.
void FreeResult12(XLOPER12* record);
