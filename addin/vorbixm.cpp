#include "addin/entry_points.h"
#include "addin/find_or_load_net.h"
#include "addin/model_name.h"
#include "addin/net_cache.h"
#include "addin/net_lease.h"
#include "addin/result_texts.h"
#include "excel/missing_arg.h"
#include "excel/realign.h"
#include "excel/xl_call.h"
#include "model/neural.h"

extern "C" VORBIX_REALIGN XLOPER* VORBIX_STDCALL Vorbixm(XLOPER* model, XLOPER*, XLOPER* arg3) {
    static XLOPER result;
    // Argument 3 is coerced before anything else, only so that Excel calls again once the cells
    // behind it are calculated; its value is never read.
    XLOPER coerced;
    coerced.xltype = xltypeNil;
    int code = XlCall(xlCoerce, &coerced, 2, OrMissing(arg3), NewIntOper(xltypeMulti));
    if (code == xlretUncalced)
        return nullptr;
    if (code == xlretSuccess)
        XlCall(xlFree, nullptr, 1, &coerced);

    model = OrMissing(model);
    if (model->xltype != xltypeStr || model->val.str == nullptr) {
        SetTextResult(&result, kErrPE);
        return &result;
    }
    if (CheckValid(model->val.str) != 0) {
        SetTextResult(&result, kErrBN);
        return &result;
    }
    NetLease lease = AcquireNet(model->val.str);
    if (!lease) {
        SetTextResult(&result, kErrNF);
        return &result;
    }
    // The network's input count, so that a worksheet can show what the model expects.
    result.xltype = xltypeNum;
    result.val.num = lease.net()->nin;
    return &result;
}
