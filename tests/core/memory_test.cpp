// The model's heap: zero-filled blocks, sizes that overflow, and the live counts that tests use
// to see what a network holds.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "model/memory.h"

TEST(HeapMemory, LiveBytesFollowEveryBlockUntilItIsFreed) {
    const struct {
        std::size_t count;
        std::size_t size;
    } cases[] = {{1, 1}, {3, 8}, {7, 4}, {1000, 56}, {1, 1 << 20}};
    const int64_t bytesBefore = LiveAllocationBytes();
    const long blocksBefore = LiveAllocationCount();
    int64_t expected = 0;
    void* blocks[5] = {};
    for (int i = 0; i < 5; ++i) {
        const std::size_t bytes = cases[i].count * cases[i].size;
        auto* block = static_cast<unsigned char*>(ZeroAlloc(cases[i].count, cases[i].size));
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(double), 0u) << bytes;
        for (std::size_t b = 0; b < bytes; ++b)
            ASSERT_EQ(block[b], 0) << "byte " << b << " of " << bytes;
        blocks[i] = block;
        expected += static_cast<int64_t>(bytes);
        EXPECT_EQ(LiveAllocationBytes() - bytesBefore, expected);
        EXPECT_EQ(LiveAllocationCount() - blocksBefore, i + 1);
    }
    // Freed out of order: each block takes off its own size.
    for (int i : {2, 0, 4, 1, 3}) {
        ZeroFree(blocks[i]);
        expected -= static_cast<int64_t>(cases[i].count * cases[i].size);
        EXPECT_EQ(LiveAllocationBytes() - bytesBefore, expected) << "after block " << i;
    }
    EXPECT_EQ(LiveAllocationCount(), blocksBefore);
    ZeroFree(nullptr);
    EXPECT_EQ(LiveAllocationBytes(), bytesBefore);
    EXPECT_EQ(LiveAllocationCount(), blocksBefore);
}

// Sizes of zero and sizes whose product, or product with the block's bookkeeping, does not fit
// in size_t give null and count nothing; none may come back as a small block.
TEST(HeapMemory, EmptyOrOverflowingSizesGiveNull) {
    const struct {
        std::size_t count;
        std::size_t size;
    } cases[] = {
        {0, 8}, {8, 0}, {SIZE_MAX, 2}, {SIZE_MAX / 2 + 1, 2}, {SIZE_MAX, 1}, {SIZE_MAX - 1, 1},
    };
    const int64_t bytesBefore = LiveAllocationBytes();
    for (const auto& c : cases) {
        EXPECT_EQ(ZeroAlloc(c.count, c.size), nullptr) << c.count << " x " << c.size;
        EXPECT_EQ(LiveAllocationBytes(), bytesBefore);
    }
}
