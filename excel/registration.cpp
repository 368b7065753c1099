#include "excel/registration.h"

#include "excel/counted_string.h"
#include "excel/entry_points.h"
#include "excel/realign.h"
#include "excel/reg_table.h"
#include "excel/xl_call.h"

namespace {

XLOPER openModuleName;
XLOPER registerModuleName;
XLOPER registerResult;

// A module name that Excel has not (yet) filled must not look like a value it owns.
void ClearModuleName(XLOPER* name) {
    name->xltype = xltypeNil;
    name->val.str = nullptr;
}

} // namespace

int RegisterRow(XLOPER* moduleName, int row) {
    unsigned char* const* texts = RegTable[row];
    return XlCall(xlfRegister, nullptr, 11, moduleName, NewStrOper(texts[0]), NewStrOper(texts[1]),
                  NewStrOper(texts[2]), NewStrOper(texts[3]), NewStrOper(texts[4]),
                  NewStrOper(texts[5]), NewStrOper(texts[6]), NewStrOper(texts[7]),
                  NewStrOper(texts[8]), NewStrOper(texts[9]));
}

extern "C" VORBIX_REALIGN int VORBIX_STDCALL xlAutoOpen() {
    ClearModuleName(&openModuleName);
    XlCall(xlGetName, &openModuleName, 0);
    for (int row = 0; row < kRegRows; ++row)
        RegisterRow(&openModuleName, row);
    XlCall(xlFree, nullptr, 1, &openModuleName);
    return 1;
}

extern "C" VORBIX_REALIGN int VORBIX_STDCALL xlAutoClose() {
    for (int row = 0; row < kRegRows; ++row) {
        XlCall(xlfSetName, nullptr, 1, NewStrOper(RegTable[row][kRegFunctionText]));
    }
    return 1;
}

extern "C" VORBIX_REALIGN XLOPER* VORBIX_STDCALL xlAutoRegister(XLOPER* procedure) {
    registerResult.xltype = xltypeErr;
    registerResult.val.err = xlerrValue;
    // Excel always passes a text; anything else is answered without reading val.str.
    if (procedure == nullptr || procedure->xltype != xltypeStr || procedure->val.str == nullptr) {
        return &registerResult;
    }
    for (int row = 0; row < kRegRows; ++row) {
        if (PStrEqualNoCase(RegTable[row][kRegProcedure], procedure->val.str) != 0)
            continue;
        // The module name comes first: every call into Excel empties the pool of temporary
        // values that the registration's texts are about to take.
        ClearModuleName(&registerModuleName);
        XlCall(xlGetName, &registerModuleName, 0);
        RegisterRow(&registerModuleName, row);
        XlCall(xlFree, nullptr, 1, &registerModuleName);
        break;
    }
    return &registerResult;
}
