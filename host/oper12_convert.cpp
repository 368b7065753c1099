/*
 * Converts cell values between the XLOPER and XLOPER12 forms by building a deep copy that an
 * OperArena owns. To12 and ToOld each append a zeroed value to a deque, copy the type and fill the
 * field that the type selects; texts, reference tables and array elements go into further deques
 * that the new value points into. Arrays recurse through the same method for each element. The
 * arena relies on deques because appending at the end leaves earlier elements where they are, so
 * pointers already handed out survive later conversions until Clear or the arena's end. NarrowText
 * and WideCounted do the text part and need no arena.
 */
#include "host/oper12_convert.h"

#include <cstring>

#include "excel/ansi_text.h"
#include "excel/counted_string.h"

std::string NarrowText(const XCHAR* counted) {
    std::string text;
    // Characters start at index 1, behind the count. Converting them one at a time confines a
    // failure to its own character, which becomes '?' while the rest of the text still comes
    // through.
    for (int i = 1; i <= counted[0]; ++i) {
        unsigned char byte[4];
        const int n = WideToAnsi(counted + i, 1, byte, sizeof byte);
        if (n < 0)
            text += '?';
        else
            text.append(reinterpret_cast<const char*>(byte), static_cast<std::size_t>(n));
    }
    return text;
}

std::vector<XCHAR> WideCounted(const std::string& bytes) {
    // One slot for the count plus one per byte, enough because the ANSI text yields at most one
    // character per byte.
    std::vector<XCHAR> counted(bytes.size() + 1, 0);
    const int n = AnsiToWide(reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<int>(bytes.size()), counted.data() + 1,
                             static_cast<int>(bytes.size()));
    // A failed conversion gives an empty text, a single element 0. The count is taken from the
    // resized vector so that it matches the characters produced: three characters leave four
    // elements with 3 in front.
    counted.resize(static_cast<std::size_t>(n < 0 ? 0 : n) + 1);
    counted[0] = static_cast<XCHAR>(counted.size() - 1);
    return counted;
}

XLOPER12* OperArena::To12(const XLOPER* value) {
    if (value == nullptr)
        return nullptr;
    XLOPER12& out = opers12_.emplace_back();
    std::memset(&out, 0, sizeof out);
    out.xltype = value->xltype;
    switch (value->xltype) {
    case xltypeNum:
        out.val.num = value->val.num;
        break;
    case xltypeStr:
        out.val.str = value->val.str == nullptr
                          ? nullptr
                          : wide_.emplace_back(WideCounted(PStrToString(value->val.str))).data();
        break;
    case xltypeBool:
        out.val.xbool = value->val.xbool;
        break;
    case xltypeErr:
        out.val.err = value->val.err;
        break;
    case xltypeInt:
        out.val.w = value->val.w;
        break;
    case xltypeSRef: {
        const XLREF& r = value->val.sref.ref;
        out.val.sref.count = value->val.sref.count;
        out.val.sref.ref = {r.rwFirst, r.rwLast, r.colFirst, r.colLast};
        break;
    }
    case xltypeRef: {
        out.val.mref.idSheet = value->val.mref.idSheet;
        const XLMREF* mref = value->val.mref.lpmref;
        if (mref == nullptr)
            break;
        // The vector gets its full size here and isn't resized afterwards, since the returned
        // value points straight into its bytes.
        std::vector<unsigned char>& storage =
            refs_.emplace_back(sizeof(XLMREF12) + mref->count * sizeof(XLREF12), 0);
        auto* mref12 = reinterpret_cast<XLMREF12*>(storage.data());
        mref12->count = mref->count;
        const auto* areas = reinterpret_cast<const unsigned char*>(mref) + offsetof(XLMREF, reftbl);
        auto* areas12 = storage.data() + offsetof(XLMREF12, reftbl);
        for (int i = 0; i < mref->count; ++i) {
            XLREF r;
            std::memcpy(&r, areas + i * sizeof(XLREF), sizeof r);
            // Areas are copied one by one because row and column fields differ in width between
            // the two forms, which rules out a single block copy.
            const XLREF12 r12 = {r.rwFirst, r.rwLast, r.colFirst, r.colLast};
            std::memcpy(areas12 + i * sizeof(XLREF12), &r12, sizeof r12);
        }
        out.val.mref.lpmref = mref12;
        break;
    }
    case xltypeMulti: {
        out.val.array.rows = value->val.array.rows;
        out.val.array.columns = value->val.array.columns;
        if (value->val.array.lparray == nullptr)
            break;
        const int n = value->val.array.rows * value->val.array.columns;
        // This reference stays valid while To12 calls itself below, even if a nested call appends
        // to the same deque.
        std::vector<XLOPER12>& elements = arrays12_.emplace_back();
        for (int i = 0; i < n; ++i)
            elements.push_back(*To12(&value->val.array.lparray[i]));
        // Taken only after the last push_back, as growth moves the vector's buffer. A 2 by 3 array
        // has 6 elements here; one with no rows or columns gets a null pointer.
        out.val.array.lparray = elements.empty() ? nullptr : elements.data();
        break;
    }
    case xltypeMissing:
    case xltypeNil:
        break;
    default:
        out.val.str = reinterpret_cast<XCHAR*>(zeros_.data());
        break;
    }
    return &out;
}

XLOPER* OperArena::ToOld(const XLOPER12* value) {
    if (value == nullptr)
        return nullptr;
    XLOPER& out = opers_.emplace_back();
    std::memset(&out, 0, sizeof out);
    // The ownership bits must go before the switch, or a text marked xlbitDLLFree would match no
    // case and lose its value.
    const uint32_t type = value->xltype & ~static_cast<uint32_t>(xlbitXLFree | xlbitDLLFree);
    out.xltype = static_cast<uint16_t>(type);
    switch (type) {
    case xltypeNum:
        out.val.num = value->val.num;
        break;
    case xltypeStr:
        out.val.str = value->val.str == nullptr
                          ? nullptr
                          : narrow_.emplace_back(PStrFromString(NarrowText(value->val.str))).data();
        break;
    case xltypeBool:
        out.val.xbool = static_cast<uint16_t>(value->val.xbool);
        break;
    case xltypeErr:
        out.val.err = static_cast<uint16_t>(value->val.err);
        break;
    case xltypeInt:
        out.val.w = static_cast<int16_t>(value->val.w);
        break;
    case xltypeSRef: {
        const XLREF12& r = value->val.sref.ref;
        out.val.sref.count = value->val.sref.count;
        // Only rows 0 to 65535 and columns 0 to 255 come through unchanged; the casts keep the low
        // bits, so row 65536 would become 0.
        out.val.sref.ref = {static_cast<uint16_t>(r.rwFirst), static_cast<uint16_t>(r.rwLast),
                            static_cast<uint8_t>(r.colFirst), static_cast<uint8_t>(r.colLast)};
        break;
    }
    case xltypeRef: {
        out.val.mref.idSheet = value->val.mref.idSheet;
        const XLMREF12* mref = value->val.mref.lpmref;
        if (mref == nullptr)
            break;
        std::vector<unsigned char>& storage =
            refs_.emplace_back(sizeof(XLMREF) + mref->count * sizeof(XLREF), 0);
        auto* old = reinterpret_cast<XLMREF*>(storage.data());
        old->count = mref->count;
        const auto* areas =
            reinterpret_cast<const unsigned char*>(mref) + offsetof(XLMREF12, reftbl);
        auto* oldAreas = storage.data() + offsetof(XLMREF, reftbl);
        for (int i = 0; i < mref->count; ++i) {
            XLREF12 r;
            std::memcpy(&r, areas + i * sizeof(XLREF12), sizeof r);
            const XLREF o = {static_cast<uint16_t>(r.rwFirst), static_cast<uint16_t>(r.rwLast),
                             static_cast<uint8_t>(r.colFirst), static_cast<uint8_t>(r.colLast)};
            std::memcpy(oldAreas + i * sizeof(XLREF), &o, sizeof o);
        }
        out.val.mref.lpmref = old;
        break;
    }
    case xltypeMulti: {
        out.val.array.rows = static_cast<uint16_t>(value->val.array.rows);
        out.val.array.columns = static_cast<uint16_t>(value->val.array.columns);
        if (value->val.array.lparray == nullptr)
            break;
        const int n = value->val.array.rows * value->val.array.columns;
        std::vector<XLOPER>& elements = arrays_.emplace_back();
        for (int i = 0; i < n; ++i)
            elements.push_back(*ToOld(&value->val.array.lparray[i]));
        out.val.array.lparray = elements.empty() ? nullptr : elements.data();
        break;
    }
    // Missing and nil values end here along with unknown types: the type is kept and the value
    // stays zeroed.
    default:
        break;
    }
    return &out;
}

// Every pointer that To12 or ToOld returned is invalid after this. The zero bytes stay, as later
// conversions of unknown types point at them again.
void OperArena::Clear() {
    opers12_.clear();
    opers_.clear();
    wide_.clear();
    narrow_.clear();
    refs_.clear();
    arrays12_.clear();
    arrays_.clear();
}
