/*
 * Makes the arguments a test passes to the add-in and turns what comes back into text. The values
 * and what they point into sit in deques, which do not move their elements when they grow, so
 * pointers handed out earlier stay valid. Describe and the three Result helpers build the same
 * strings, one from an actual result and the others from expected values, so that a test can
 * compare text.
 */
#include "tests/support/excel_values.h"

#include <cmath>
#include <cstdio>

#include "excel/counted_string.h"

XLOPER* ExcelValues::New(uint16_t type) {
    XLOPER& o = opers_.emplace_back();
    o.xltype = type;
    return &o;
}

XLOPER* ExcelValues::Num(double value) {
    XLOPER* o = New(xltypeNum);
    o->val.num = value;
    return o;
}

XLOPER* ExcelValues::Text(const std::string& text) {
    XLOPER* o = New(xltypeStr);
    o->val.str = texts_.emplace_back(PStrFromString(text)).data();
    return o;
}

unsigned char* ExcelValues::Counted256(const std::string& chars) {
    std::vector<unsigned char>& bytes = texts_.emplace_back(PStrFromString(chars));
    // The length byte still counts the characters: "abc" gives 3, the three characters and 252
    // zeros. Resizing may move the buffer, so its address is taken afterwards.
    bytes.resize(256, 0);
    return bytes.data();
}

XLOPER* ExcelValues::Text256(const std::string& chars) {
    XLOPER* o = New(xltypeStr);
    o->val.str = Counted256(chars);
    return o;
}

XLOPER* ExcelValues::Bool(bool value) {
    XLOPER* o = New(xltypeBool);
    o->val.xbool = value ? 1 : 0;
    return o;
}

XLOPER* ExcelValues::Err(uint16_t code) {
    XLOPER* o = New(xltypeErr);
    o->val.err = code;
    return o;
}

XLOPER* ExcelValues::Int(int value) {
    XLOPER* o = New(xltypeInt);
    o->val.w = static_cast<int16_t>(value);
    return o;
}

XLOPER* ExcelValues::Missing() {
    return New(xltypeMissing);
}

XLOPER* ExcelValues::Nil() {
    return New(xltypeNil);
}

XLOPER* ExcelValues::Range(int firstRow, int lastRow, int firstColumn, int lastColumn) {
    XLOPER& o = opers_.emplace_back();
    o = MakeSRef(firstRow, lastRow, firstColumn, lastColumn);
    return &o;
}

XLOPER* ExcelValues::Areas(const std::vector<XLREF>& areas) {
    MultiRef& ref = refs_.emplace_back();
    BuildMultiRef(&ref, areas);
    return &ref.oper;
}

XLOPER* ExcelValues::ArrayOver(int rows, int columns, std::vector<XLOPER>* elements) {
    XLOPER* o = New(xltypeMulti);
    // Points into the vector's buffer, so the vector must not grow after this. That its size is
    // rows times columns is left to the caller.
    o->val.array.lparray = elements->empty() ? nullptr : elements->data();
    o->val.array.rows = static_cast<uint16_t>(rows);
    o->val.array.columns = static_cast<uint16_t>(columns);
    return o;
}

XLOPER* ExcelValues::Array(int rows, int columns, const std::vector<XLOPER*>& elements) {
    std::vector<XLOPER>& storage = arrays_.emplace_back();
    // Copies the values but not what they point at: a text element shares its characters with the
    // original, which must stay alive.
    for (XLOPER* e : elements)
        storage.push_back(*e);
    return ArrayOver(rows, columns, &storage);
}

XLOPER* ExcelValues::BlankArray(int rows, int columns) {
    return ArrayOver(
        rows, columns,
        &arrays_.emplace_back(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)));
}

XLOPER* ExcelValues::Unknown(uint16_t type) {
    XLOPER* o = New(type);
    o->val.str = zeros_;
    return o;
}

std::string WhyExcelCannotShow(const XLOPER* result) {
    if (result == nullptr)
        return "";
    // Compares the whole type, so a value with a memory flag such as xlbitDLLFree set ends in the
    // default case.
    switch (result->xltype) {
    case xltypeNum:
        return std::isfinite(result->val.num) ? "" : "a number that is not finite";
    case xltypeStr: {
        if (result->val.str == nullptr)
            return "a text without characters";
        // The length byte is also the index of the last character; for an empty text that is the
        // length byte itself. volatile keeps the compiler from dropping the read.
        volatile unsigned char last = result->val.str[result->val.str[0]];
        (void)last;
        return "";
    }
    case xltypeErr:
        return "";
    default:
        return "a value of type " + std::to_string(result->xltype);
    }
}

bool IsExcelErrorCode(int code) {
    return code == xlerrNull || code == xlerrDiv0 || code == xlerrValue || code == xlerrRef ||
           code == xlerrName || code == xlerrNum || code == xlerrNA;
}

std::string Describe(const XLOPER* result) {
    if (result == nullptr)
        return "null";
    char text[128];
    switch (result->xltype) {
    case xltypeStr:
        if (result->val.str == nullptr)
            return "text (null pointer)";
        return TextResult(PStrToString(result->val.str));
    case xltypeErr:
        return ErrorResult(result->val.err);
    case xltypeNum:
        return NumberResult(result->val.num);
    default:
        std::snprintf(text, sizeof text, "type %d", result->xltype);
        return text;
    }
}

std::string TextResult(const std::string& text) {
    return "text <" + text + "> len " + std::to_string(text.size());
}
std::string ErrorResult(int code) {
    return "error " + std::to_string(code);
}
std::string NumberResult(double value) {
    char text[64];
    // Seventeen digits tell any two different finite doubles apart; 0.1 becomes "number
    // 0.10000000000000001".
    std::snprintf(text, sizeof text, "number %.17g", value);
    return text;
}
