// The array results of VorbixRows and VorbixOutputs: blocks given back and used again, and a
// block's rows written at once exactly as row by row.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "addin/functions/array_result12.h"
#include "addin/functions/result_texts.h"

namespace {

// Checks the life of an array result and the two ways of filling one. NewArrayResult12 hands out a
// record with its cells, IsArrayResult12 recognises it, and FreeArrayResult12 takes it back and
// may keep the block for a later result, so the tests make and free in turn, on one thread and on
// several. The last test fills two results from the same cells, one through PutRows and one
// through PutRow, and compares them cell by cell.
void ExpectWellFormed(const XLOPER12* record, int32_t rows, int32_t columns) {
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(IsArrayResult12(record));
    EXPECT_EQ(record->val.array.rows, rows);
    EXPECT_EQ(record->val.array.columns, columns);
}

// The order matters: equal, larger and smaller results follow each other, so a kept block meets
// requests it can and cannot hold. At 32 bytes a record, 262,144 records are 8 MiB, so 262,143
// cells and one more record just fill that, and the next size is one cell past it.
TEST(ArrayResult12, GivenBackBlocksServeLaterResultsOfAnySize) {
    // Sizes around the kept block's limit (8 MiB: 262,143 one-column rows), each written in full
    // and read back: a reused block must hold the whole of a result, never a smaller one.
    const struct {
        int32_t rows;
        int32_t columns;
    } sizes[] = {{100, 1},    {100, 1},    {50, 3},     {1000, 2},  {10, 1},
                 {262143, 1}, {262144, 1}, {300000, 1}, {4, 16384}, {1, 1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.rows << " x " << size.columns);
        // Starts as a failure, so the kMade expected below can come only from the call.
        ArrayStatus status = ArrayStatus::kNoMemory;
        XLOPER12* record = NewArrayResult12(size.rows, size.columns, &status);
        ASSERT_EQ(status, ArrayStatus::kMade);
        ExpectWellFormed(record, size.rows, size.columns);
        // Widening one factor first makes the product 64-bit; the largest here is 300,000.
        const int64_t cells = int64_t{size.rows} * size.columns;
        for (int64_t i = 0; i < cells; ++i) {
            record->val.array.lparray[i].xltype = xltypeNum;
            record->val.array.lparray[i].val.num = static_cast<double>(i);
        }
        // Every cell was written, but reading each 997th is enough to notice a block that is too
        // small or shared: 300,000 cells take 301 checks.
        for (int64_t i = 0; i < cells; i += 997)
            ASSERT_EQ(record->val.array.lparray[i].val.num, static_cast<double>(i));
        // Giving back inside the loop is what lets the next size meet a kept block.
        FreeArrayResult12(record);
    }
}

TEST(ArrayResult12, AGivenBackRecordIsNoLongerAResult) {
    ArrayStatus status;
    XLOPER12* record = NewArrayResult12(3, 1, &status);
    ASSERT_NE(record, nullptr);
    FreeArrayResult12(record);
    // The block is kept, so its record is still readable: a second give-back is refused.
    EXPECT_FALSE(IsArrayResult12(record));
    // The new result may sit in the block just given back, and must then count as a result again.
    XLOPER12* again = NewArrayResult12(2, 1, &status);
    ExpectWellFormed(again, 2, 1);
    FreeArrayResult12(again);
    EXPECT_FALSE(IsArrayResult12(nullptr));
}

TEST(ArrayResult12, ResultsMadeAndGivenBackOnManyThreadsStayTheirOwn) {
    constexpr int kThreads = 4;
    // Each thread counts in its own element, so no lock is needed; the counts are read after the
    // joins.
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &faults] {
            for (int round = 0; round < 300; ++round) {
                // Gives 1 to 500 rows, different for each thread in a round: thread 1 in round 2
                // asks for 1 + (74 + 11) % 500 = 86.
                const int32_t rows = 1 + (round * 37 + t * 11) % 500;
                ArrayStatus status;
                XLOPER12* record = NewArrayResult12(rows, 1, &status);
                if (record == nullptr) {
                    ++faults[t];
                    continue;
                }
                for (int32_t r = 0; r < rows; ++r) {
                    record->val.array.lparray[r].xltype = xltypeNum;
                    // With r below 500 the threads' numbers never meet (thread 1 writes 1000 to
                    // 1499), so a cell written by another thread shows up in the check below.
                    record->val.array.lparray[r].val.num = t * 1000.0 + r;
                }
                for (int32_t r = 0; r < rows; ++r)
                    if (record->val.array.lparray[r].val.num != t * 1000.0 + r)
                        ++faults[t];
                FreeArrayResult12(record);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(faults[t], 0) << "thread " << t;
}

TEST(ArrayResultSink, ABlockOfRowsIsWrittenAsRowByRow) {
    // Rows out of order, numbers among "ErrPI" and error values, one output and three.
    const RowCell number{2.5, 0, RowCellKind::Number};
    const RowCell mismatch{0.0, 0, RowCellKind::CountMismatch};
    const RowCell error{0.0, xlerrNum, RowCellKind::Error};
    for (int32_t width : {1, 3}) {
        SCOPED_TRACE(width);
        // Source row i goes to result row rows[i], so source row 1, the mismatch row, lands in
        // result row 0.
        const int32_t rows[] = {3, 0, 2, 1};
        // With one output the source rows are number, mismatch, error, number. With three, rows
        // other than the mismatch row mix numbers and errors, as row 0 does: number, number,
        // error.
        std::vector<RowCell> cells;
        for (int r = 0; r < 4; ++r)
            for (int32_t o = 0; o < width; ++o)
                cells.push_back(r == 1 ? mismatch : (r + o) % 3 == 2 ? error : number);
        ArrayStatus status;
        XLOPER12* atOnce = NewArrayResult12(4, width, &status);
        XLOPER12* oneByOne = NewArrayResult12(4, width, &status);
        ASSERT_NE(atOnce, nullptr);
        ASSERT_NE(oneByOne, nullptr);
        ArrayResultSink blockSink(atOnce);
        blockSink.PutRows(rows, cells.data(), 4, width);
        ArrayResultSink rowSink(oneByOne);
        for (int i = 0; i < 4; ++i)
            rowSink.PutRow(rows[i], cells.data() + i * width, width);
        // The types are compared first, since they decide which member of the value may be read.
        for (int32_t i = 0; i < 4 * width; ++i) {
            const XLOPER12& a = atOnce->val.array.lparray[i];
            const XLOPER12& b = oneByOne->val.array.lparray[i];
            ASSERT_EQ(a.xltype, b.xltype) << "cell " << i;
            if (a.xltype == xltypeNum)
                EXPECT_EQ(a.val.num, b.val.num);
            else if (a.xltype == xltypeErr)
                EXPECT_EQ(a.val.err, b.val.err);
            else
                EXPECT_EQ(a.val.str, WideResultText(kErrPI));
        }
        EXPECT_EQ(atOnce->val.array.lparray[0].xltype, xltypeStr); // row 0: "ErrPI"
        FreeArrayResult12(atOnce);
        FreeArrayResult12(oneByOne);
    }
}

} // namespace
