/*
 * Holds each result text as a narrow and a wide constant, both starting with their length, and
 * fills the old interface's records with a text, an error or a number. A text record points
 * straight at its constant, so returning one allocates and copies nothing.
 */
#include "addin/functions/result_texts.h"

#include <cmath>

// The length byte is its own literal: "\x05E" would read as one hexadecimal escape.
const unsigned char kErrPE[] = "\x05"
                               "ErrPE";
const unsigned char kErrBN[] = "\x05"
                               "ErrBN";
const unsigned char kErrNF[] = "\x05"
                               "ErrNF";
const unsigned char kErrPI[] = "\x05"
                               "ErrPI";
const unsigned char kEmptyText[] = "\x00";

namespace {

const XCHAR kWideErrPE[] = u"\x05"
                           u"ErrPE";
const XCHAR kWideErrBN[] = u"\x05"
                           u"ErrBN";
const XCHAR kWideErrNF[] = u"\x05"
                           u"ErrNF";
const XCHAR kWideErrPI[] = u"\x05"
                           u"ErrPI";
const XCHAR kWideEmptyText[] = u"\x00";

} // namespace

const XCHAR* WideResultText(const unsigned char* text) {
    // Texts are matched by address, not by content: a copy of "ErrPE" in another buffer would miss
    // every test and come out as the empty text.
    if (text == kErrPE)
        return kWideErrPE;
    if (text == kErrBN)
        return kWideErrBN;
    if (text == kErrNF)
        return kWideErrNF;
    if (text == kErrPI)
        return kWideErrPI;
    return kWideEmptyText;
}

void SetTextResult(XLOPER* result, const unsigned char* text) {
    result->xltype = xltypeStr;
    // Excel only reads a returned text; the constant storage is never written through this.
    result->val.str = const_cast<unsigned char*>(text);
}

void SetErrorResult(XLOPER* result, int errorCode) {
    result->xltype = xltypeErr;
    // The cast keeps the low 16 bits, so only codes from 0 to 65535 arrive unchanged.
    result->val.err = static_cast<uint16_t>(errorCode);
}

void SetNumberResult(XLOPER* result, double value) {
    if (!std::isfinite(value)) {
        SetErrorResult(result, xlerrNum);
        return;
    }
    result->xltype = xltypeNum;
    result->val.num = value;
}
