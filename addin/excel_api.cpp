#include "addin/excel_api.h"

#include <cmath>
#include <new>

#include "excel/ansi_text.h"

namespace {

// What Excel gets when no record can be made: a constant #NUM! that nobody frees or writes.
const XLOPER12 kNoMemoryResult = [] {
    XLOPER12 oper{};
    oper.xltype = xltypeErr;
    oper.val.err = xlerrNum;
    return oper;
}();

} // namespace

NameStatus Excel12Api::ModelName(Oper* model, NameBuffer* buffer, const unsigned char** name) {
    if (model->xltype != xltypeStr || model->val.str == nullptr)
        return NameStatus::kNotText;
    const XCHAR* chars = model->val.str;
    // Past 255 bytes the old interface's text would be cut, and any name over 8 is refused.
    const int written = WideToAnsi(chars + 1, chars[0], buffer->bytes + 1, 255);
    if (written < 0)
        return NameStatus::kBadName;
    buffer->bytes[0] = static_cast<unsigned char>(written);
    *name = buffer->bytes;
    return NameStatus::kText;
}

XLOPER12* Excel12Api::Store(const CallResult& result) {
    if (result.kind == CallResult::kNone)
        return nullptr;
    auto* record = new (std::nothrow) XLOPER12;
    if (record == nullptr)
        return const_cast<XLOPER12*>(&kNoMemoryResult);
    switch (result.kind) {
    case CallResult::kText:
        record->xltype = xltypeStr;
        // Excel only reads a returned text; the constant storage is never written through this.
        record->val.str = const_cast<XCHAR*>(WideResultText(result.text));
        break;
    case CallResult::kError:
        record->xltype = xltypeErr;
        record->val.err = result.error;
        break;
    default:
        if (std::isfinite(result.number)) {
            record->xltype = xltypeNum;
            record->val.num = result.number;
        } else {
            record->xltype = xltypeErr;
            record->val.err = xlerrNum;
        }
        break;
    }
    record->xltype |= xlbitDLLFree;
    return record;
}

void FreeResult12(XLOPER12* record) {
    // Only records made by Store carry the bit; the constant one never does.
    if (record != nullptr && (record->xltype & xlbitDLLFree) != 0)
        delete record;
}
