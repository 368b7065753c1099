// The result line of an evaluation: "%.9g" of the number, or a result text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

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
