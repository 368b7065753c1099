/*
 * Resolves a model argument in stages (convert the name, check it, acquire the network), and the
 * first stage that fails chooses the failure text.
 */
#include "addin/functions/model_lease.h"

#include "addin/cache/model_name.h"
#include "addin/functions/excel_api.h"
#include "addin/functions/result_texts.h"

NetLease LeaseModel(XLOPER12* model, const unsigned char** failure) {
    NameBuffer buffer;
    const unsigned char* name = nullptr;
    *failure = nullptr;
    switch (Excel12Api::ModelName(Excel12Api::OrMissing(model), &buffer, &name)) {
    case NameStatus::kNotText:
        *failure = kErrPE;
        return NetLease();
    case NameStatus::kBadName:
        *failure = kErrBN;
        return NetLease();
    default:
        break;
    }
    // ModelName only converts the text, unlike ValidName, so the name must still pass CheckValid
    // before it reaches AcquireNet.
    if (CheckValid(name) != 0) {
        *failure = kErrBN;
        return NetLease();
    }
    NetLease lease = AcquireNet(name);
    if (!lease)
        *failure = kErrNF;
    return lease;
}
