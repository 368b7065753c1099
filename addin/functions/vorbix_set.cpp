#include "addin/cache/trace_flag.h"
#include "addin/functions/entry_points.h"
#include "addin/functions/excel_api.h"
#include "addin/functions/result_texts.h"
#include "excel/realign.h"
#include "trace/log.h"

namespace {

// One VorbixSet call through either interface. Only a number switches: a reference, even to a
// cell holding one, changes nothing.
template <class Api> CallResult EvaluateVorbixSet(typename Api::Oper* arg1) {
    arg1 = Api::OrMissing(arg1);
    if (arg1->xltype == xltypeNum) {
        const int32_t flag = TraceFlagFromNumber(arg1->val.num);
        iTrace.store(flag, std::memory_order_relaxed);
        LogMsg("Trace set %d\n", flag);
    }
    return TextOf(kEmptyText);
}

} // namespace

extern "C" VORBIX_REALIGN XLOPER* VORBIX_STDCALL VorbixSet(XLOPER* arg1, XLOPER*, XLOPER*,
                                                           XLOPER*) {
    static XLOPER result;
    return Excel4Api::Store(&result, EvaluateVorbixSet<Excel4Api>(arg1));
}

// Registered without the thread-safe mark: Excel calls it on its main thread only.
extern "C" VORBIX_REALIGN XLOPER12* VORBIX_STDCALL VorbixSet12(XLOPER12* arg1, XLOPER12*, XLOPER12*,
                                                               XLOPER12*) {
    // This thread's own result record: no two calculation threads share one, and no call
    // allocates or waits for xlAutoFree12.
    thread_local XLOPER12 result;
    return Excel12Api::Store(&result, EvaluateVorbixSet<Excel12Api>(arg1));
}
