// A stand-in for Excel's XLCALL32.DLL: exports Excel4v at ordinal 3, as the add-in imports it,
// and hands every call to the handler that the host program installed.
#include "excel/realign.h"
#include "excel/xloper.h"

extern "C" {

typedef int (*Excel4vHandler)(int xlfn, XLOPER* operRes, int count, XLOPER* opers[]);

static Excel4vHandler handler = nullptr;

void VORBIX_STDCALL SetExcel4vHandler(Excel4vHandler newHandler) {
    handler = newHandler;
}

// The add-in may call from any stack alignment; realign before running the host's code.
VORBIX_REALIGN int VORBIX_STDCALL Excel4v(int xlfn, XLOPER* operRes, int count, XLOPER* opers[]) {
    // No host attached: answer as Excel does to a call it cannot serve.
    if (handler == nullptr)
        return xlretFailed;
    return handler(xlfn, operRes, count, opers);
}

} // extern "C"
