#include "addin/cache/find_or_load_net.h"
#include "addin/cache/model_name.h"
#include "addin/cache/net_cache.h"
#include "addin/cache/net_lease.h"
#include "addin/functions/entry_points.h"
#include "addin/functions/excel_api.h"
#include "addin/functions/result_texts.h"
#include "excel/fp_state.h"
#include "excel/realign.h"
#include "model/neural.h"
#include "trace/log.h"

namespace {

// One Vorbixm call through either interface.
template <class Api>
CallResult EvaluateVorbixm(typename Api::Oper* model, typename Api::Oper* arg3) {
    // Argument 3 is coerced before anything else, only so that Excel calls again once the cells
    // behind it are calculated; its value is never read.
    typename Api::Oper coerced;
    coerced.xltype = xltypeNil;
    int code = Api::CoerceToArray(Api::OrMissing(arg3), &coerced);
    if (code == xlretUncalced)
        return NoResult();
    if (code == xlretSuccess)
        Api::Free(&coerced);

    model = Api::OrMissing(model);
    NameBuffer buffer;
    const unsigned char* name = nullptr;
    switch (Api::ModelName(model, &buffer, &name)) {
    case NameStatus::kNotText:
        return TextOf(kErrPE);
    case NameStatus::kBadName:
        return TextOf(kErrBN);
    default:
        break;
    }
    if (CheckValid(name) != 0)
        return TextOf(kErrBN);
    NetLease lease = AcquireNet(name);
    if (!lease)
        return TextOf(kErrNF);
    // The network's input count, so that a worksheet can show what the model expects.
    return NumberOf(lease.net()->nin);
}

} // namespace

extern "C" VORBIX_REALIGN XLOPER* VORBIX_STDCALL Vorbixm(XLOPER* model, XLOPER*, XLOPER* arg3) {
    static XLOPER result;
    return Excel4Api::Store(&result, EvaluateVorbixm<Excel4Api>(model, arg3));
}

extern "C" VORBIX_REALIGN XLOPER12* VORBIX_STDCALL Vorbixm12(XLOPER12* model, XLOPER12*,
                                                             XLOPER12* arg3) {
    DefaultFloatState floatState;
    LogGroup lines;
    // This thread's own result record: no two calculation threads share one, and no call
    // allocates or waits for xlAutoFree12.
    thread_local XLOPER12 result;
    return Excel12Api::Store(&result, EvaluateVorbixm<Excel12Api>(model, arg3));
}
