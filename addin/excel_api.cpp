#include "addin/excel_api.h"

#include <cmath>

#include "excel/ansi_text.h"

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

XLOPER12* Excel12Api::Store(Oper* record, const CallResult& result) {
    switch (result.kind) {
    case CallResult::kText:
        record->xltype = xltypeStr;
        // Excel only reads a returned text; the constant storage is never written through this.
        record->val.str = const_cast<XCHAR*>(WideResultText(result.text));
        return record;
    case CallResult::kError:
        record->xltype = xltypeErr;
        record->val.err = result.error;
        return record;
    case CallResult::kNumber:
        if (std::isfinite(result.number)) {
            record->xltype = xltypeNum;
            record->val.num = result.number;
        } else {
            record->xltype = xltypeErr;
            record->val.err = xlerrNum;
        }
        return record;
    default:
        return nullptr;
    }
}

void FreeResult12(XLOPER12* record) {
    // Only heap records carry the bit; the per-thread result records never do.
    if (record != nullptr && (record->xltype & xlbitDLLFree) != 0)
        delete record;
}
