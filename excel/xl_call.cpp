/*
 * Gathers a variable argument list into the array that Excel4v takes, and builds temporary values
 * to pass in it. Those values lie in the shared pool, and a text value points at the caller's own
 * buffer instead of a copy, so both must stay untouched until XlCall returns.
 */
#include "excel/xl_call.h"

#include <cstdarg>

#include "excel/counted_string.h"
#include "excel/oper_pool.h"

int XlCall(int xlfn, XLOPER* result, int count, ...) {
    XLOPER* args[kMaxXlCallArgs];
    int code = xlretSuccess;
    if (count < 0 || count > kMaxXlCallArgs) {
        code = xlretInvCount;
    } else {
        va_list list;
        va_start(list, count);
        for (int i = 0; i < count; ++i) {
            args[i] = va_arg(list, XLOPER*);
            if (args[i] == nullptr)
                code = xlretFailed;
        }
        va_end(list);
    }
    if (code == xlretSuccess)
        code = Excel4v(xlfn, result, count, args);
    OperPoolReset();
    return code;
}

XLOPER* NewStrOper(unsigned char* text) {
    auto* oper = static_cast<XLOPER*>(OperPoolAlloc(sizeof(XLOPER)));
    if (oper == nullptr)
        return nullptr;
    SetLengthByte(text);
    oper->xltype = xltypeStr;
    oper->val.str = text;
    return oper;
}

XLOPER* NewIntOper(int value) {
    auto* oper = static_cast<XLOPER*>(OperPoolAlloc(sizeof(XLOPER)));
    if (oper == nullptr)
        return nullptr;
    oper->xltype = xltypeInt;
    // The field is signed, so 40000 is stored as 40000 - 65536 = -25536.
    oper->val.w = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
    return oper;
}
