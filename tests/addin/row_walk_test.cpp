// The count of an evaluation's numbers: it goes on past the network's inputs, so that a wrong
// count is told, and stops at the largest int32 instead of wrapping, so that 2^32 and more
// numbers (one array of a 64-bit Excel can hold that many) never pass for the right count.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "addin/functions/row_walk.h"
#include "excel/xloper12.h"
#include "model/evaluate.h"
#include "tests/support/net_builder.h"

namespace {

TEST(RowWalk, TheCountOfNumbersStopsAtTheLargestInt32) {
    std::unique_ptr<CNeural> net(MakeNet(2, 2, 1));
    XLOPER12 number{};
    number.xltype = xltypeNum;
    number.val.num = 1.5;
    struct Case {
        int32_t start;
        int numbers;
        int32_t counted;
    };
    const Case cases[] = {{0, 2, 2},
                          {0, 3, 3},
                          {INT32_MAX - 3, 2, INT32_MAX - 1},
                          {INT32_MAX - 1, 1, INT32_MAX},
                          // 2^32 + 2 numbers end here, not at 2.
                          {INT32_MAX - 1, 3, INT32_MAX},
                          {INT32_MAX, 1000, INT32_MAX}};
    for (const Case& c : cases) {
        RowWalk walk = BeginRowWalk(BeginInputs(net.get()));
        walk.netIn = c.start;
        for (int k = 0; k < c.numbers; ++k)
            WalkCell<OperCell<XLOPER12>>(&walk, number);
        EXPECT_EQ(walk.netIn, c.counted) << c.start << " + " << c.numbers;
    }
}

} // namespace
