#include "import/number_readers.h"

#include <cmath>
#include <cstring>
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

namespace {

// ParseLeadingReal for a text whose NUL comes before `limit`, the end of memory that may be read:
// fast_float stops at the NUL by itself (and may look ahead up to `limit`), so the text is not
// measured first. Tokens are read into buffers of known size, a real at a time.
double ParseLeadingRealWithin(const char* text, const char* limit) {
    // fast_float takes the longest decimal prefix itself; it only needs keeping away from what
    // is no number here (a leading "+", inf, nan) and help with "d" as the exponent letter.
    const char* first = *text == '+' ? text + 1 : text;
    const char* afterSign = *first == '-' ? first + 1 : first;
    if (first != text && afterSign != first)
        return 0.0; // "+-..." has no digits
    const bool digit = *afterSign >= '0' && *afterSign <= '9';
    if (!digit && !(*afterSign == '.' && afterSign[1] >= '0' && afterSign[1] <= '9'))
        return 0.0;

    double value = 0.0;
    const char* stop = fast_float::from_chars(first, limit, value).ptr;
    if (*stop != 'd' && *stop != 'D')
        return value;
    const char* q = stop + 1;
    if (*q == '+' || *q == '-')
        ++q;
    if (*q < '0' || *q > '9')
        return value; // a "d" without exponent digits is not part of it

    // The same number with "e" in place of "d", in a copy (tokens are at most
    // kMaxTokenLength bytes).
    char copy[kTokenBufferBytes];
    std::size_t length = std::strlen(first);
    if (length >= sizeof copy)
        return value;
    std::memcpy(copy, first, length);
    copy[stop - first] = 'e';
    fast_float::from_chars(copy, copy + length, value);
    return value;
}

} // namespace

double ParseLeadingReal(const char* text) {
    return ParseLeadingRealWithin(text, text + std::strlen(text));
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
// Per thread and never cleared: at end of file a reader converts its previous token again.
thread_local char intBuffer[kTokenBufferBytes];
thread_local char longBuffer[kTokenBufferBytes];
thread_local char floatBuffer[kTokenBufferBytes];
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
    return ParseLeadingRealWithin(floatBuffer, floatBuffer + sizeof floatBuffer);
}

float ReadStoredFloat(TokenStream* stream) {
    return ToStoredFloat(ReadFloat(stream));
}
