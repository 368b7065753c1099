#include "addin/entry_points.h"
#include "addin/result_texts.h"
#include "addin/trace_flag.h"
#include "excel/missing_arg.h"
#include "excel/realign.h"
#include "trace/log.h"

extern "C" VORBIX_REALIGN XLOPER* VORBIX_STDCALL VorbixSet(XLOPER* arg1, XLOPER*, XLOPER*,
                                                           XLOPER*) {
    static XLOPER result;
    // Only a number switches: a reference, even to a cell holding one, changes nothing.
    arg1 = OrMissing(arg1);
    if (arg1->xltype == xltypeNum) {
        iTrace = TraceFlagFromNumber(arg1->val.num);
        LogMsg("Trace set %d\n", iTrace);
    }
    SetTextResult(&result, kEmptyText);
    return &result;
}
