#include "cli/number_parsing.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <fast_float/fast_float.h>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsDigitOrPoint(char c) {
    return IsDigit(c) || c == '.';
}

// The powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The value of up to eight digits at once: byte i holds the value of a digit (0..9),
// the first digit in the lowest byte, with `count` (1..8) digits in the low bytes.
uint32_t EightDigitsValue(uint64_t digits, int count) {
    digits <<= 8 * (8 - count); // the count digits as the last ones of eight
    digits = digits * 10 + (digits >> 8);
    digits = (((digits & 0x000000FF000000FFull) * 0x000F424000000064ull) +
              (((digits >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull)) >>
             32;
    return static_cast<uint32_t>(digits);
}

// Digits[.digits] of at most 7 digits, no exponent, at p with 8 bytes readable from p: the
// characters are classified and converted eight at a time, without a branch per character.
// Returns where the number ends and its magnitude, or null for anything else.
const char* ReadShortDecimal(const char* p, double* magnitude) {
    uint64_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);             // byte i is p[i] (little-endian)
    const uint64_t v = bytes ^ 0x3030303030303030ull; // a digit becomes its value 0..9
    // A byte's high bit is set unless it is a digit. A byte above 0x89 carries into the next,
    // which only ever falsely marks bytes after the first non-digit.
    uint64_t stops = ((v + 0x7676767676767676ull) | v) & 0x8080808080808080ull;
    if (stops == 0)
        return nullptr; // eight digits or more
    int first = __builtin_ctzll(stops) / 8;
    uint64_t digits = v;
    int count = first;
    int decimals = 0;
    int end = first;
    if (p[first] == '.') {
        stops &= ~(0x80ull << (8 * first)); // the point does not end the number
        if (stops == 0)
            return nullptr;
        end = __builtin_ctzll(stops) / 8;
        decimals = end - first - 1;
        count = end - 1;
        // Close the gap of the point: the integer digits, then the decimals behind them.
        const uint64_t integerPart = first == 0 ? 0 : v & (~0ull >> (64 - 8 * first));
        digits = integerPart | ((v >> (8 * (first + 1))) << (8 * first));
    }
    if (count == 0 || p[end] == 'e' || p[end] == 'E')
        return nullptr;
    *magnitude = static_cast<double>(EightDigitsValue(digits, count)) / kExactPowersOfTen[decimals];
    return p + end;
}

// A field of [-]digits[.digits] with at most 8 characters after the sign, whose bounds are
// known: the bytes are classified and converted eight at a time, and nothing depends on where
// the number ends, so the fields of a row are read independently of each other. `word` holds
// the field's `length` bytes in its low bytes (the rest is ignored). False for anything else.
bool ReadShortField(uint64_t word, int length, double* magnitude) {
    const uint64_t keep = length == 8 ? ~0ull : (1ull << (8 * length)) - 1;
    const uint64_t v = (word ^ 0x3030303030303030ull) & keep; // a digit becomes its value 0..9
    // A byte's high bit is set unless it is a digit; the high bits are cleared before the add,
    // so no byte carries into the next.
    const uint64_t others =
        (((v & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | v) & 0x8080808080808080ull & keep;
    uint64_t digits = v;
    int count = length;
    int decimals = 0;
    if (others != 0) {
        if ((others & (others - 1)) != 0)
            return false; // more than one byte that is not a digit
        const int point = __builtin_ctzll(others) / 8;
        if (((v >> (8 * point)) & 0xFF) != ('.' ^ '0'))
            return false;
        count = length - 1;
        if (count == 0)
            return false; // a point alone
        decimals = length - 1 - point;
        // Close the gap of the point: the integer digits, then the decimals behind them.
        const uint64_t integerPart = point == 0 ? 0 : v & (~0ull >> (64 - 8 * point));
        const uint64_t decimalPart = point == 7 ? 0 : (v >> (8 * point + 8)) << (8 * point);
        digits = integerPart | decimalPart;
    }
    *magnitude = static_cast<double>(EightDigitsValue(digits, count)) / kExactPowersOfTen[decimals];
    return true;
}

// The usual CSV field, [-]digits[.digits] with at most 15 digits and no exponent, read without
// fast_float: its digits make an integer below 2^53, and that integer divided by an exact power
// of ten is rounded once by the division, to the double that fast_float gives as well. Returns
// where the number ends, or null for anything else (fast_float then decides).
const char* ReadPlainDecimal(const char* p, const char* end, double* value) {
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    if (end - p >= 8) {
        double magnitude = 0.0;
        if (const char* stop = ReadShortDecimal(p, &magnitude)) {
            *value = negative ? -magnitude : magnitude;
            return stop;
        }
    }
    uint64_t digits = 0;
    int count = 0;
    int decimals = 0;
    for (; p != end && IsDigit(*p) && count <= 15; ++p, ++count)
        digits = digits * 10 + static_cast<uint64_t>(*p - '0');
    if (p != end && *p == '.') {
        for (++p; p != end && IsDigit(*p) && count <= 15; ++p, ++count, ++decimals)
            digits = digits * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (count == 0 || count > 15 || (p != end && (*p == 'e' || *p == 'E')))
        return nullptr;
    const double magnitude = static_cast<double>(digits) / kExactPowersOfTen[decimals];
    *value = negative ? -magnitude : magnitude;
    return p;
}

} // namespace

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

const char* ReadNumberAt(const char* begin, const char* end, double* value) {
    // fast_float refuses a leading plus; people write "+1.5" and strtod reads it.
    if (end - begin >= 2 && *begin == '+' && IsDigitOrPoint(begin[1]))
        ++begin;
    if (begin == end)
        return nullptr;
    if (const char* stop = ReadPlainDecimal(begin, end, value))
        return stop;
    double parsed = 0.0;
    auto answer = fast_float::from_chars(begin, end, parsed);
    if (answer.ec != std::errc() || !std::isfinite(parsed))
        return nullptr;
    *value = parsed;
    return answer.ptr;
}

bool ParseNumber(std::string_view text, double* value) {
    text = TrimBlanks(text);
    const char* end = text.data() + text.size();
    double parsed = 0.0;
    if (ReadNumberAt(text.data(), end, &parsed) != end)
        return false;
    *value = parsed;
    return true;
}

bool ParseRowField(const char* lineBegin, const char* begin, const char* end, const char* lineEnd,
                   double* value) {
    const char* digits = begin;
    const bool negative = digits != end && *digits == '-';
    if (negative)
        ++digits;
    const long length = end - digits;
    if (length >= 1 && length <= 8) {
        // The field's bytes in the low bytes of a word, read from the line without leaving it.
        uint64_t word = 0;
        if (lineEnd - digits >= 8) {
            std::memcpy(&word, digits, sizeof word);
        } else if (end - lineBegin >= 8) {
            std::memcpy(&word, end - 8, sizeof word);
            word >>= 8 * (8 - length);
        } else {
            std::memcpy(&word, digits, static_cast<size_t>(length));
        }
        double magnitude = 0.0;
        if (ReadShortField(word, static_cast<int>(length), &magnitude)) {
            *value = negative ? -magnitude : magnitude;
            return true;
        }
    }
    // Anything else (spaces around the number, a plus, an exponent, more digits) the long way.
    while (begin != end && *begin == ' ')
        ++begin;
    while (end != begin && end[-1] == ' ')
        --end;
    return begin != end && ReadNumberAt(begin, end, value) == end;
}
