// The number given to VorbixSet turned into the trace flag.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "addin/trace_flag.h"

namespace {

TEST(TraceFlagFromNumber, TruncatesThroughSixtyFourBitsKeepingTheLowHalf) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int32_t flag;
    } cases[] = {
        {1.9, 1},
        {-0.5, 0},
        {-1.5, -1},
        {0.9, 0},
        {-0.9, 0},
        {2.5, 2},
        {-0.0, 0},
        {2147483647.0, 2147483647},
        {2147483648.0, -2147483647 - 1},
        {4294967295.0, -1},
        {4294967296.0, 0},
        {4294967297.0, 1},
        {-4294967297.0, -1},
        {9007199254740993.0, 0},        // 2^53 + 1 is not a double: 2^53, whose low half is 0
        {9223372036854774784.0, -1024}, // 2^63 - 1024, the largest double below 2^63
        {-9223372036854775808.0, 0},    // -2^63 is still in range
        {-9223372036854774784.0, 1024},
        {9223372036854775808.0, 0}, // 2^63 is not
        {1e300, 0},
        {-1e300, 0},
        {inf, 0},
        {-inf, 0},
        {std::nan(""), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TraceFlagFromNumber(c.value), c.flag) << c.value;
}

} // namespace
