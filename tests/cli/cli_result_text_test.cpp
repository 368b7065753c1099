// The result line of an evaluation: "%.9g" of the number, or a result text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "cli/result_text.h"

namespace {

TEST(ResultText, NumbersPrintAsPercentNineG) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-45, 38);
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.1,
                                  46.7699127,
                                  1e-5,
                                  123456789.0,
                                  1234567890.0,
                                  std::numeric_limits<float>::max(),
                                  std::numeric_limits<float>::denorm_min(),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min()};
    for (int i = 0; i < 20000; ++i) {
        // Results are floats widened to double; some doubles too, for good measure.
        float f = unit(random) * std::pow(10.0f, static_cast<float>(exponent(random)));
        values.push_back(i % 2 ? static_cast<double>(f)
                               : std::ldexp(unit(random), exponent(random)));
    }
    char expected[64];
    for (double v : values) {
        std::snprintf(expected, sizeof expected, "%.9g", v);
        PrintedResult result = DescribeResult(EvalStatus::Ok, v);
        ASSERT_STREQ(result.text, expected) << v;
        ASSERT_EQ(result.length, static_cast<int>(std::strlen(expected))) << v;
        EXPECT_TRUE(result.isNumber);
    }
}

// Floats are printed by an integer path of their own over most of their range; these are its
// edges: ties at the tenth digit (to even), roundings that carry into a tenth digit, the
// neighbours of every power of ten, and both ends of the range it covers.
TEST(ResultText, FloatsAtTheEdgesOfTheirRoundingPrintAsPercentNineG) {
    std::vector<float> values = {1234567.125f, 1234567.375f, 9999999.5f,   999999.9375f,
                                 16777215.0f,  16777216.0f,  8388607.5f,   0.000123456791f,
                                 2.5e-9f,      1e-9f,        9.99999e-10f, 1e9f,
                                 999999936.0f, 1e-10f,       3.0e-5f,      1.0e-4f};
    for (int power = -12; power <= 12; ++power) {
        float near = static_cast<float>(std::pow(10.0, power));
        for (int step = 0; step < 40; ++step) {
            values.push_back(near);
            near = std::nextafter(near, 0.0f);
        }
        near = static_cast<float>(std::pow(10.0, power));
        for (int step = 0; step < 40; ++step) {
            near = std::nextafter(near, 1e30f);
            values.push_back(near);
        }
    }
    // Runs of consecutive floats: in [2^20, 2^21) a float has three binary places, so its tenth
    // digit is often an exact 5 (ties); in [1, 2) it has up to 23 decimals.
    for (int i = 0; i < 200000; ++i) {
        values.push_back(1234000.0f + static_cast<float>(i) * 0.125f);
        values.push_back(1.0f + static_cast<float>(i) * 0x1p-23f);
    }
    std::mt19937 random(11);
    std::uniform_int_distribution<uint32_t> bits(0, 0x7F7FFFFF);
    for (int i = 0; i < 200000; ++i) {
        uint32_t word = bits(random);
        float f;
        std::memcpy(&f, &word, sizeof f);
        values.push_back(f);
    }
    char expected[64];
    for (float f : values) {
        for (double v : {static_cast<double>(f), -static_cast<double>(f)}) {
            std::snprintf(expected, sizeof expected, "%.9g", v);
            PrintedResult result = DescribeResult(EvalStatus::Ok, v);
            ASSERT_STREQ(result.text, expected) << v;
            ASSERT_EQ(result.length, static_cast<int>(std::strlen(expected))) << v;
        }
    }
}

TEST(ResultText, CountMismatchAndNonFiniteResults) {
    struct Case {
        EvalStatus status;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {EvalStatus::CountMismatch, 1.0, "ErrPI"},
        {EvalStatus::Ok, std::numeric_limits<double>::infinity(), "#NUM!"},
        {EvalStatus::Ok, -std::numeric_limits<double>::infinity(), "#NUM!"},
        {EvalStatus::Ok, std::numeric_limits<double>::quiet_NaN(), "#NUM!"},
    };
    for (const Case& c : cases) {
        PrintedResult result = DescribeResult(c.status, c.value);
        EXPECT_STREQ(result.text, c.text);
        EXPECT_EQ(result.length, static_cast<int>(std::strlen(c.text)));
        EXPECT_FALSE(result.isNumber);
    }
}

} // namespace
