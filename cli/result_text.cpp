#include "cli/result_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// 5^k for the powers of ten that keep a float's significand times 5^k below 2^64 (2^24 * 5^17 <
// 2^64).
constexpr int kMaxPowerOfFive = 17;
constexpr uint64_t kPowersOfFive[kMaxPowerOfFive + 1] = {
    1,         5,          25,         125,         625,          3125,
    15625,     78125,      390625,     1953125,     9765625,      48828125,
    244140625, 1220703125, 6103515625, 30517578125, 152587890625, 762939453125};

// 10^-12 .. 10^12, the decimal exponents the integer path reaches.
constexpr int kPowerTableOffset = 12;
constexpr double kPowersOfTen[2 * kPowerTableOffset + 1] = {
    1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
    1e1,   1e2,   1e3,   1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12};

constexpr uint64_t kNineDigitsLow = 100000000;   // 10^8
constexpr uint64_t kNineDigitsHigh = 1000000000; // 10^9

// significand * 2^exponent * 10^(8 - decimalExponent), rounded to an integer, ties to even; false
// when that needs more than 64 bits on the way.
bool ScaledAndRounded(uint32_t significand, int exponent, int decimalExponent, uint64_t* rounded) {
    const int powerOfTen = 8 - decimalExponent;
    if (powerOfTen < 0 || powerOfTen > kMaxPowerOfFive)
        return false;
    const uint64_t product = significand * kPowersOfFive[powerOfTen]; // exact
    const int shift = -(exponent + powerOfTen); // the product times 2^-shift is the value
    if (shift <= 0) {
        if (shift < -30)
            return false;
        *rounded = product << -shift; // below 10^10 < 2^34 for the exponents tried
        return true;
    }
    if (shift >= 64)
        return false;
    const uint64_t quotient = product >> shift;
    const uint64_t remainder = product & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    *rounded = quotient + (remainder > half || (remainder == half && (quotient & 1) != 0));
    return true;
}

// The eight decimal digits of n < 10^8, the first in the lowest byte, as values 0..9: the
// halves, quarters and single digits are split off in the lanes of one word at once
// (x / 100 = x * 10486 >> 20 for x < 10^4, x / 10 = x * 103 >> 10 for x < 100).
uint64_t DigitsOfEight(uint32_t n) {
    uint64_t x = (n / 10000) | (static_cast<uint64_t>(n % 10000) << 32);
    const uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
    x = hundreds | ((x - 100 * hundreds) << 16);
    const uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
    return tens | ((x - 10 * tens) << 8);
}

// The text of "%.9g" for a nonzero float's magnitude (its bits), computed exactly with integers
// when its value lies between about 1e-9 and 1e9 (nearly every result): the text's length, or 0
// for any other value. `to` has room for 24 characters; bytes past the length may be written.
int NineDigitsOfFloat(uint32_t bits, char* to) {
    const int biased = static_cast<int>(bits >> 23);
    if (biased == 0 || biased == 0xFF)
        return 0; // subnormal, or not finite
    const uint32_t significand = (bits & 0x7FFFFF) | 0x800000;
    const int exponent = biased - 150; // value = significand * 2^exponent
    // The value lies in [2^b, 2^(b+1)), b = biased - 127: its decimal exponent is
    // floor(b log10 2) or one more. 1233 / 4096 is log10 2 closely enough for these b.
    int decimalExponent = ((biased - 127) * 1233) >> 12;
    // Which one, from the value itself, so that the first attempt below nearly always holds and
    // its branch is foreseen; the rounding to nine digits may still carry to the next power.
    const int next = decimalExponent + 1;
    if (next >= -kPowerTableOffset && next <= kPowerTableOffset) {
        float magnitude;
        std::memcpy(&magnitude, &bits, sizeof magnitude);
        decimalExponent += magnitude >= kPowersOfTen[next + kPowerTableOffset];
    }
    uint64_t digits = 0;
    bool found = false;
    for (int attempt = 0; attempt < 3 && !found; ++attempt) {
        if (!ScaledAndRounded(significand, exponent, decimalExponent, &digits))
            return 0;
        if (digits >= kNineDigitsHigh) {
            ++decimalExponent; // also when the rounding carried to ten digits
        } else if (digits < kNineDigitsLow) {
            --decimalExponent;
        } else {
            found = true;
        }
    }
    if (!found)
        return 0;
    // The nine digits as text: the first, then the other eight from one word.
    const uint32_t first = static_cast<uint32_t>(digits / kNineDigitsLow);
    const uint64_t rest = DigitsOfEight(static_cast<uint32_t>(digits % kNineDigitsLow));
    char nine[16] = {}; // the copies below read up to 16 bytes
    nine[0] = static_cast<char>('0' + first);
    const uint64_t restText = rest | 0x3030303030303030ull;
    std::memcpy(nine + 1, &restText, sizeof restText);
    // Without the trailing zeros, which "%g" drops: the last digits are the word's high bytes.
    const int significant = rest == 0 ? 1 : 9 - __builtin_clzll(rest) / 8;
    char* out = to;
    if (decimalExponent >= 0 && decimalExponent <= 8) {
        // The whole digits, then the point and the decimals, each copied as a fixed nine bytes
        // (the bytes past the length are not part of the text).
        const int whole = decimalExponent + 1;
        std::memcpy(out, nine, 9);
        if (significant > whole) {
            out[whole] = '.';
            std::memcpy(out + whole + 1, nine + whole, 8);
            return significant + 1;
        }
        return whole;
    }
    if (decimalExponent >= -4) {
        // "0." and the zeros before the first digit, then the digits.
        const int zeros = -decimalExponent - 1;
        std::memcpy(out, "0.000", 5);
        std::memcpy(out + 2 + zeros, nine, 9);
        return 2 + zeros + significant;
    }
    // Below 1e-4: d.ddde-XX (the fast range ends before three exponent digits).
    *out++ = nine[0];
    if (significant > 1) {
        *out++ = '.';
        std::memcpy(out, nine + 1, 8);
        out += significant - 1;
    }
    const int magnitude = -decimalExponent;
    *out++ = 'e';
    *out++ = '-';
    *out++ = static_cast<char>('0' + magnitude / 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    return static_cast<int>(out - to);
}

// "%.9g" of a result, through the integer path above when the value is a float (results are:
// outputs are computed in single precision), otherwise as printf defines it.
int PrintNumber(double value, char* to, size_t room) {
    const float narrow = static_cast<float>(value);
    if (static_cast<double>(narrow) == value && value != 0.0) {
        uint32_t bits;
        std::memcpy(&bits, &narrow, sizeof bits);
        char* out = to;
        if ((bits >> 31) != 0)
            *out++ = '-';
        const int length = NineDigitsOfFloat(bits & 0x7FFFFFFF, out);
        if (length > 0)
            return static_cast<int>(out - to) + length;
    }
    // The same text as printf's "%.9g" (both are defined by it), several times faster.
    auto written = std::to_chars(to, to + room, value, std::chars_format::general, 9);
    return static_cast<int>(written.ptr - to);
}

} // namespace

PrintedResult DescribeResult(EvalStatus status, double value) {
    PrintedResult result{};
    result.isNumber = false;
    if (status == EvalStatus::CountMismatch) {
        std::strcpy(result.text, "ErrPI");
        result.length = 5;
    } else if (!std::isfinite(value)) {
        std::strcpy(result.text, "#NUM!");
        result.length = 5;
    } else {
        result.length = PrintNumber(value, result.text, sizeof result.text - 1);
        result.text[result.length] = '\0';
        result.isNumber = true;
    }
    return result;
}
