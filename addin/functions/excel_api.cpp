#include "addin/functions/excel_api.h"

#include <cmath>

#include "addin/cache/call_thread.h"
#include "addin/cache/trace_flag.h"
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

namespace {

bool SameAsMemo(const WideNameMemo& memo, const XCHAR* chars) {
    const int count = chars[0];
    if (count == 0 || count != memo.wideCount)
        return false;
    for (int i = 0; i < count; ++i) {
        if (chars[i + 1] != memo.wide[i])
            return false;
    }
    return true;
}

void Remember(WideNameMemo* memo, const XCHAR* chars, const unsigned char* name) {
    const int count = chars[0];
    // Only names that fit are kept; a longer wide text (possible only in a multi-byte code
    // page) is converted every time.
    if (count > kMaxModelName || name[0] > kMaxModelName) {
        memo->wideCount = 0;
        return;
    }
    for (int i = 0; i < count; ++i)
        memo->wide[i] = chars[i + 1];
    for (int k = 0; k <= name[0]; ++k)
        memo->ansi[k] = name[k];
    memo->wideCount = count;
}

} // namespace

NameStatus Excel12Api::ValidName(Oper* model, NameBuffer* buffer, const unsigned char** name,
                                 WideNameMemo* memo) {
    if (model->xltype != xltypeStr || model->val.str == nullptr)
        return NameStatus::kNotText;
    // With tracing on, the check runs every time for its trace line.
    const bool trace = Tracing();
    if (memo != nullptr && !trace && SameAsMemo(*memo, model->val.str)) {
        *name = memo->ansi;
        return NameStatus::kText;
    }
    const NameStatus status = ModelName(model, buffer, name);
    if (status != NameStatus::kText)
        return status;
    if (CheckValid(*name) != 0)
        return NameStatus::kBadName;
    if (memo != nullptr)
        Remember(memo, model->val.str, *name);
    return NameStatus::kText;
}

XLOPER12* Excel12Api::StoreOther(Oper* record, const CallResult& result) {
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
