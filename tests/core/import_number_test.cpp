// Converting tokens to numbers, and what the number readers give at end of file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "import/number_readers.h"
#include "import/token_stream.h"
#include "tests/support/token_file.h"

namespace {

struct IntCase {
    const char* token;
    int32_t value;
};

// One sign at most, then digits up to the first other character; no digits at all give 0. Values
// past the 32-bit limits stop at the limit instead of wrapping, so 2147483648 becomes 2147483647.
// Length alone is no overflow: leading zeros are harmless.
const IntCase kInts[] = {
    {"+5", 5},
    {"-7", -7},
    {"abc", 0},
    {"12abc", 12},
    {"3.9", 3},
    {"x1", 0},
    {"0x10", 0},
    {"-", 0},
    {"+-3", 0},
    {"2147483647", INT32_MAX},
    {"2147483648", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"-2147483649", INT32_MIN},
    {"99999999999999999999999999", INT32_MAX},
    {"-99999999999999999999999999", INT32_MIN},
    {"000000000000000000000042", 42},
};

struct RealCase {
    const char* token;
    double value;
};

// D and d mark an exponent just as E and e do. An exponent without digits is dropped and the
// number before it kept, so "7e+" is 7. Words such as "inf" and "nan" are not numbers and give 0,
// while a decimal too large for a double becomes an infinity.
const RealCase kReals[] = {
    {"+5", 5.0},
    {"abc", 0.0},
    {"12abc", 12.0},
    {"3.9", 3.9},
    {"2.5e1", 25.0},
    {"2.5E+1", 25.0},
    {"1D2", 100.0},
    {"1d-2", 0.01},
    {"-.5", -0.5},
    {".5", 0.5},
    {"5.", 5.0},
    {"7x", 7.0},
    {"7e", 7.0},
    {"7e+", 7.0},
    {"1.5dx", 1.5},
    {"0x10", 0.0},
    {"inf", 0.0},
    {"-inf", 0.0},
    {"nan", 0.0},
    {".", 0.0},
    {"-", 0.0},
    {"e5", 0.0},
    {"0.1", 0.1},
    {"-0", -0.0},
    {"1e400", std::numeric_limits<double>::infinity()},
    {"-1d400", -std::numeric_limits<double>::infinity()},
    {"1e-400", 0.0},
};

} // namespace

TEST(NumberConversion, IntegersTakeSignAndLeadingDigitsAndSaturate) {
    for (const IntCase& c : kInts)
        EXPECT_EQ(ParseLeadingInt(c.token), c.value) << c.token;
}

TEST(NumberConversion, RealsTakeTheLongestDecimalPrefixCorrectlyRounded) {
    for (const RealCase& c : kReals) {
        double value = ParseLeadingReal(c.token);
        EXPECT_EQ(value, c.value) << c.token;
        // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign is checked separately: "-0" keeps
        // its minus, but "-" and "-inf" give a positive zero.
        EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.token;
    }
    // Correct rounding: the nearest double, not an accumulation of digit errors.
    EXPECT_EQ(ParseLeadingReal("0.30000000000000004"), 0.30000000000000004);
    // Just below the smallest normal double, where the result must stay subnormal and not round up
    // or flush to zero.
    EXPECT_EQ(ParseLeadingReal("2.2250738585072011e-308"), 2.2250738585072011e-308);
}

TEST(NumberConversion, RealsBeyondFloatRangeAreStoredAsInfinities) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ToStoredFloat(1e39), inf);
    EXPECT_EQ(ToStoredFloat(-1e39), -inf);
    EXPECT_EQ(ToStoredFloat(ParseLeadingReal("1e400")), inf);
    // The largest float written as a double must pass through unchanged and not become an
    // infinity.
    EXPECT_EQ(ToStoredFloat(3.4028234663852886e38), std::numeric_limits<float>::max());
    EXPECT_EQ(ToStoredFloat(1e-50), 0.0f);
    EXPECT_EQ(ToStoredFloat(0.1), 0.1f);
}

TEST(NumberReaders, ReadTokensFromTheFile) {
    TokenFile file("+5 12abc 2.5e1\r\n1D2 -.5 7x");
    EXPECT_EQ(ReadInt(file.stream.get()), 5);
    EXPECT_EQ(ReadLong(file.stream.get()), 12);
    EXPECT_EQ(ReadFloat(file.stream.get()), 25.0);
    EXPECT_EQ(ReadFloat(file.stream.get()), 100.0);
    EXPECT_EQ(ReadFloat(file.stream.get()), -0.5);
    EXPECT_EQ(ReadFloat(file.stream.get()), 7.0) << "last token without a line end";
}

// ReadInt, ReadLong and ReadFloat each remember their own last token. After 4.5 has been read, an
// exhausted ReadInt still returns 11, not 4. This is what completes a cut-off pattern row in the
// data-matrix import.
TEST(NumberReaders, AtEndOfFileEachReaderRepeatsItsOwnLastToken) {
    {
        TokenFile file("11 22 3.5 4.5");
        EXPECT_EQ(ReadInt(file.stream.get()), 11);
        EXPECT_EQ(ReadLong(file.stream.get()), 22);
        EXPECT_EQ(ReadFloat(file.stream.get()), 3.5);
        EXPECT_EQ(ReadFloat(file.stream.get()), 4.5);
        EXPECT_EQ(ReadFloat(file.stream.get()), 4.5);
        EXPECT_EQ(ReadInt(file.stream.get()), 11);
        EXPECT_EQ(ReadLong(file.stream.get()), 22);
        EXPECT_TRUE(file.stream->exhausted);
    }
    // The buffers outlive the file: the next file's exhausted reads give the same values.
    TokenFile empty("\r\n");
    // This file holds only a line end, so even its first read finds no token and returns what the
    // previous file left behind.
    EXPECT_EQ(ReadFloat(empty.stream.get()), 4.5);
    EXPECT_EQ(ReadInt(empty.stream.get()), 11);
    EXPECT_EQ(ReadLong(empty.stream.get()), 22);
}
