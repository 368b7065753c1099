// The pool of temporary values and the one call into Excel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "excel/oper_pool.h"
#include "excel/xl_call.h"
#include "host/fake_excel.h"

namespace {

// Tests a fixed pool of 1024 bytes from which the arguments of one Excel call are taken, and
// XlCall, which passes them on and then empties the pool. OperPoolAlloc moves OperPoolOffset
// forward, and NewIntOper and NewStrOper build values in what it returns. Single values are never
// given back: the offset returns to 0 through XlCall or OperPoolReset. A fake Excel records each
// call and gives the answer a test has set. Pool and offset are global, so each test starts with a
// reset.
class OperPoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OperPoolReset();
        InstallFakeExcel(&fake);
    }
    FakeExcel fake; // uninstalls itself when destroyed
};

// 64 on 32-bit Windows, where an XLOPER is 16 bytes; 42 of the 24-byte records of 64-bit Windows
// (and of the native build).
TEST_F(OperPoolTest, PoolHoldsWhatFitsAndNoMore) {
    // The division drops the rest: 1024 / 24 is 42, which uses 1008 bytes and leaves 16 that
    // cannot hold another record.
    const int fit = 1024 / static_cast<int>(sizeof(XLOPER));
#if defined(_WIN32) && !defined(_WIN64)
    EXPECT_EQ(fit, 64);
#else
    EXPECT_EQ(fit, 42);
#endif
    for (int i = 0; i < fit; ++i) {
        void* block = OperPoolAlloc(sizeof(XLOPER));
        // Values lie directly behind one another, with no bookkeeping between them.
        ASSERT_EQ(block, OperPool + i * sizeof(XLOPER)) << "value " << i;
    }
    EXPECT_EQ(OperPoolAlloc(sizeof(XLOPER)), nullptr);
    EXPECT_EQ(NewIntOper(1), nullptr);
    EXPECT_EQ(OperPoolOffset, fit * static_cast<int>(sizeof(XLOPER)));
}

TEST_F(OperPoolTest, WholePoolAtOnceLeavesNothing) {
    EXPECT_EQ(OperPoolAlloc(1024), OperPool);
    EXPECT_EQ(OperPoolAlloc(1), nullptr);
    EXPECT_EQ(OperPoolOffset, 1024);
}

TEST_F(OperPoolTest, RequestsStartOnEvenOffsets) {
    // Three bytes move the offset to 4, and one more byte moves it from 4 to 6.
    EXPECT_EQ(OperPoolAlloc(3), OperPool);
    EXPECT_EQ(OperPoolAlloc(1), OperPool + 4);
    EXPECT_EQ(OperPoolOffset, 6);
}

TEST_F(OperPoolTest, RefusedRequestsKeepTheOffset) {
    // From offset 1000 there are 24 bytes left: 25 is one too many, and 24 still fits exactly.
    // Adding 2147483647 to 1000 would overflow an int, so so large a request must be refused
    // without relying on that sum.
    ASSERT_NE(OperPoolAlloc(1000), nullptr);
    EXPECT_EQ(OperPoolAlloc(25), nullptr);
    EXPECT_EQ(OperPoolAlloc(-1), nullptr);
    EXPECT_EQ(OperPoolAlloc(2147483647), nullptr);
    EXPECT_EQ(OperPoolOffset, 1000);
    EXPECT_EQ(OperPoolAlloc(24), OperPool + 1000);
}

TEST_F(OperPoolTest, XlCallEmptiesThePoolWhateverExcelAnswers) {
    // The fake reads the offset through this during the call, the only time the arguments can be
    // seen in the pool.
    fake.poolOffsetProbe = [] { return OperPoolOffset; };
    for (int code : {xlretSuccess, xlretFailed, xlretUncalced, xlretAbort}) {
        fake.fixedAnswer = code;
        // Made anew in each round, because the call before has released the last one.
        XLOPER* value = NewIntOper(2);
        EXPECT_EQ(XlCall(xlcAlert, nullptr, 1, value), code);
        ASSERT_FALSE(fake.calls.empty());
        EXPECT_EQ(fake.calls.back().poolOffset, static_cast<int>(sizeof(XLOPER)))
            << "the value was still there during the call";
        EXPECT_EQ(OperPoolOffset, 0) << "code " << code;
    }
}

TEST_F(OperPoolTest, XlCallPassesItsArgumentsInOrder) {
    fake.fixedAnswer = xlretSuccess;
    unsigned char text[] = "?ab";
    XLOPER result{};
    // Both text values point at the same storage. That works because each conversion measures from
    // behind the first byte and writes the same length, 2, in whichever order the arguments are
    // evaluated.
    XlCall(xlfRegister, &result, 3, NewStrOper(text), NewIntOper(7), NewStrOper(text));
    ASSERT_EQ(fake.calls.size(), 1u);
    const RecordedCall& call = fake.calls[0];
    EXPECT_EQ(call.function, xlfRegister);
    EXPECT_EQ(call.count, 3);
    EXPECT_TRUE(call.wantsResult);
    std::vector<uint16_t> argTypes;
    for (const RecordedArg& arg : call.args)
        argTypes.push_back(arg.type);
    EXPECT_EQ(argTypes, (std::vector<uint16_t>{xltypeStr, xltypeInt, xltypeStr}));
}

// A temporary value that could not be made arrives as null: Excel is not called with it, the
// caller gets a failure code and the pool is emptied all the same.
TEST_F(OperPoolTest, MissingTemporaryValueMakesNoCallIntoExcel) {
    // Fills the whole pool, so the value below cannot be made.
    ASSERT_NE(OperPoolAlloc(1024), nullptr);
    XLOPER* value = NewIntOper(xltypeMulti);
    ASSERT_EQ(value, nullptr);
    // This argument is a local variable and needs no pool space, so only the second one is
    // missing.
    XLOPER arg{};
    arg.xltype = xltypeSRef;
    XLOPER result{};
    EXPECT_EQ(XlCall(xlCoerce, &result, 2, &arg, value), xlretFailed);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(OperPoolOffset, 0);
}

TEST_F(OperPoolTest, CountBeyondExcelsLimitMakesNoCall) {
    // The older Excel interface takes at most 30 arguments, so 31 is the first count over the
    // limit.
    EXPECT_EQ(XlCall(xlfRegister, nullptr, 31), xlretInvCount);
    EXPECT_EQ(XlCall(xlfRegister, nullptr, -1), xlretInvCount);
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(OperPoolTest, NewStrOperWritesTheLengthOfWhatFollowsThePlaceholder) {
    struct Case {
        std::string text; // placeholder byte first
        int length;
    };
    // The first byte is overwritten and never read: FF, 7F, a NUL or an old length of 3 makes no
    // difference, and "abcdef" behind that 3 gives 6. The longest text has 255 characters, the
    // most a length byte can state.
    const Case cases[] = {
        {std::string(1, '\xff'), 0},
        {"\x7f" + std::string(79, 'x'), 79},
        {std::string(1, '\0') + std::string(79, 'y'), 79},
        {"\x03"
         "abcdef",
         6},
        {"Z" + std::string(255, 'z'), 255},
    };
    for (const Case& c : cases) {
        std::string storage = c.text; // std::string keeps a NUL behind the characters
        auto* text = reinterpret_cast<unsigned char*>(&storage[0]);
        XLOPER* oper = NewStrOper(text);
        ASSERT_NE(oper, nullptr);
        EXPECT_EQ(oper->xltype, xltypeStr);
        EXPECT_EQ(oper->val.str, text) << "the text is not copied";
        EXPECT_EQ(text[0], c.length);
        // The first byte now holds the length, even 0 for the empty text, and must again be
        // skipped, not taken for a character or the end.
        EXPECT_EQ(NewStrOper(text)->val.str[0], c.length) << "a second conversion is the same";
        OperPoolReset();
    }
}

TEST_F(OperPoolTest, NewStrOperOnAFullPoolLeavesTheTextAlone) {
    unsigned char text[] = "?abc";
    ASSERT_NE(OperPoolAlloc(1024), nullptr);
    EXPECT_EQ(NewStrOper(text), nullptr);
    // Space is taken before the length is written, so a failure leaves the placeholder as it was.
    EXPECT_EQ(text[0], '?');
}

TEST_F(OperPoolTest, NewIntOperKeepsTheLowSixteenBits) {
    const struct {
        int value;
        int16_t w;
    } cases[] = {{2, 2}, {2048, 2048}, {-1, -1}, {65536 + 5, 5}, {32768, -32768}};
    // 65541 is 0x10005 and keeps 5; 32768 is 0x8000, which reads as -32768 in 16 signed bits. Five
    // values fit the pool easily, so no reset is needed between them.
    for (const auto& c : cases) {
        XLOPER* oper = NewIntOper(c.value);
        ASSERT_NE(oper, nullptr);
        EXPECT_EQ(oper->xltype, xltypeInt);
        EXPECT_EQ(oper->val.w, c.w) << c.value;
    }
}

} // namespace
