#include "excel/entry_points.h"
#include "excel/missing_arg.h"
#include "excel/realign.h"
#include "excel/xl_call.h"

namespace {

// Action 1 asks for the add-in's long name.
constexpr int16_t kActionLongName = 1;

const unsigned char longName[] = "\x16"
                                 "Vorbix  Standalone DLL";
XLOPER actionValue;
XLOPER managerResult;

} // namespace

extern "C" VORBIX_REALIGN XLOPER* VORBIX_STDCALL xlAddInManagerInfo(XLOPER* action) {
    int code = XlCall(xlCoerce, &actionValue, 2, OrMissing(action), NewIntOper(xltypeInt));
    // After a failed coercion the action value still holds an earlier integer: not used.
    if (code == xlretSuccess && actionValue.xltype == xltypeInt &&
        actionValue.val.w == kActionLongName) {
        managerResult.xltype = xltypeStr;
        managerResult.val.str = const_cast<unsigned char*>(longName);
    } else {
        managerResult.xltype = xltypeErr;
        managerResult.val.err = xlerrValue;
    }
    return &managerResult;
}
