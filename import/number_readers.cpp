#include "import/number_readers.h"

#include <cmath>
#include <fast_float/fast_float.h>
#include <limits>

#include "import/token_stream.h"

int32_t ParseLeadingInt(const char* text) {
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // Accumulate as a negative number so INT32_MIN is reachable; saturate past the range.
    constexpr int64_t kLimit = int64_t{1} << 31;
    int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > kLimit)
            magnitude = kLimit + 1;
    }
    if (negative)
        return magnitude >= kLimit ? INT32_MIN : static_cast<int32_t>(-magnitude);
    return magnitude >= kLimit ? INT32_MAX : static_cast<int32_t>(magnitude);
}

double ParseLeadingReal(const char* text) {
    const char* p = text;
    if (*p == '+' || *p == '-')
        ++p;
    const char* digitsStart = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    bool anyDigit = p != digitsStart;
    if (*p == '.') {
        const char* fraction = ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        anyDigit = anyDigit || p != fraction;
    }
    if (!anyDigit)
        return 0.0;
    const char* mantissaEnd = p;
    const char* end = mantissaEnd;
    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        const char* exponentDigits = q;
        while (*q >= '0' && *q <= '9')
            ++q;
        if (q != exponentDigits)
            end = q;
    }

    // fast_float takes neither a leading "+" nor "d" as the exponent letter: hand it a copy
    // when the token has either. Tokens are at most kMaxTokenLength bytes.
    const char* first = *text == '+' ? text + 1 : text;
    double value = 0.0;
    if (end != mantissaEnd && (*mantissaEnd == 'd' || *mantissaEnd == 'D')) {
        char copy[kTokenBufferBytes];
        std::size_t length = static_cast<std::size_t>(end - first);
        if (length >= sizeof copy)
            return 0.0;
        for (std::size_t i = 0; i < length; ++i)
            copy[i] = first[i];
        copy[mantissaEnd - first] = 'e';
        fast_float::from_chars(copy, copy + length, value);
    } else {
        fast_float::from_chars(first, end, value);
    }
    return value;
}

float ToStoredFloat(double value) {
    // Halfway between FLT_MAX and 2^128 rounds to even, that is up to infinity.
    constexpr double kOverflow = 0x1.ffffffp+127;
    if (value >= kOverflow)
        return std::numeric_limits<float>::infinity();
    if (value <= -kOverflow)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

namespace {
// Static and never cleared: at end of file a reader converts its previous token again.
char intBuffer[kTokenBufferBytes];
char longBuffer[kTokenBufferBytes];
char floatBuffer[kTokenBufferBytes];
} // namespace

int32_t ReadInt(TokenStream* stream) {
    ReadNextToken(stream, intBuffer, sizeof intBuffer);
    return ParseLeadingInt(intBuffer);
}

int32_t ReadLong(TokenStream* stream) {
    ReadNextToken(stream, longBuffer, sizeof longBuffer);
    return ParseLeadingInt(longBuffer);
}

double ReadFloat(TokenStream* stream) {
    ReadNextToken(stream, floatBuffer, sizeof floatBuffer);
    return ParseLeadingReal(floatBuffer);
}

float ReadStoredFloat(TokenStream* stream) {
    return ToStoredFloat(ReadFloat(stream));
}
