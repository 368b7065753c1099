// The worksheet functions' own choices, on a network placed in the cache directly (the full
// behaviour through files and the real DLL is covered by the add-in's behaviour tests).
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "excel/entry_points.h"
#include "functions/net_cache.h"
#include "model/data_mat.h"
#include "model/neural.h"
#include "model/packed/input_scaling.h"
#include "tests/addin/stub_excel.h"
#include "tests/support/log_capture.h"
#include "tests/support/net_builder.h"

namespace {

unsigned char kModel[] = "\x03"
                         "net";

XLOPER Num(double value) {
    XLOPER oper{};
    oper.xltype = xltypeNum;
    oper.val.num = value;
    return oper;
}

XLOPER Text(unsigned char* counted) {
    XLOPER oper{};
    oper.xltype = xltypeStr;
    oper.val.str = counted;
    return oper;
}

XLOPER Typed(uint16_t type) {
    XLOPER oper{};
    oper.xltype = type;
    return oper;
}

// Calls Vorbix with the given inputs; the rest are left out (xltypeMissing).
XLOPER* CallVorbix(XLOPER* model, std::vector<XLOPER*> inputs) {
    static XLOPER missing = Typed(xltypeMissing);
    std::array<XLOPER*, 28> in;
    in.fill(&missing);
    for (size_t i = 0; i < inputs.size(); ++i)
        in[i] = inputs[i];
    return Vorbix(model, in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8], in[9],
                  in[10], in[11], in[12], in[13], in[14], in[15], in[16], in[17], in[18], in[19],
                  in[20], in[21], in[22], in[23], in[24], in[25], in[26], in[27]);
}

class WorksheetFunctionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LibraryAttach();
        ResetStubExcel();
        net = MakeNet(2, 1, 1);
        ASSERT_EQ(PutNet(kModel, net), 0);
        log.Take();
    }
    void TearDown() override {
        for (int i = 0; i < kNetSlotCount; ++i)
            UnloadNet(i);
    }
    LogCapture log;
    CNeural* net = nullptr;
    XLOPER model = Text(kModel);
};

TEST_F(WorksheetFunctionTest, TwoNumbersGiveTheFirstOutput) {
    XLOPER a = Num(1), b = Num(2);
    XLOPER* result = CallVorbix(&model, {&a, &b});
    ASSERT_EQ(result->xltype, xltypeNum);
    EXPECT_EQ(result->val.num, 0.5); // all weights zero
    EXPECT_TRUE(Stub().calls.empty());
}

TEST_F(WorksheetFunctionTest, NumberBeyondTheInputsIsTracedWithNothingStored) {
    iTrace = 1;
    XLOPER a = Num(1), b = Num(2), c = Num(3);
    XLOPER* result = CallVorbix(&model, {&a, &b, &c});
    ASSERT_EQ(result->xltype, xltypeStr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(result->val.str), 6), "\x05"
                                                                        "ErrPI");
    std::string lines = log.Take();
    EXPECT_NE(lines.find("iarg=2 NetIn=2 val=3.000000 0.000000\n"), std::string::npos) << lines;
    EXPECT_EQ(NetCache[0].namelen, 0) << "unloaded after the count mismatch";
}

TEST_F(WorksheetFunctionTest, ResultThatIsNotANumberIsNumError) {
    net->datamat->outcols[0].scale = 0.0f; // 0.5 / 0 is infinite
    XLOPER a = Num(1), b = Num(2);
    XLOPER* result = CallVorbix(&model, {&a, &b});
    ASSERT_EQ(result->xltype, xltypeErr);
    EXPECT_EQ(result->val.err, xlerrNum);
}

TEST_F(WorksheetFunctionTest, FailedCoercionCountsAsValueError) {
    XLOPER a = Num(1), b = Num(2), ref = Typed(xltypeSRef);
    Stub().code = xlretFailed;
    XLOPER* result = CallVorbix(&model, {&a, &ref, &b});
    ASSERT_EQ(result->xltype, xltypeErr);
    EXPECT_EQ(result->val.err, xlerrValue);
    ASSERT_EQ(Stub().calls.size(), 1u) << "nothing is released";
    EXPECT_EQ(Stub().calls[0].function, xlCoerce);
}

TEST_F(WorksheetFunctionTest, UncalculatedReferenceGivesNull) {
    XLOPER ref = Typed(xltypeRef);
    Stub().code = xlretUncalced;
    EXPECT_EQ(CallVorbix(&model, {&ref}), nullptr);
    EXPECT_EQ(NetCache[0].net, net) << "the network stays cached";
}

TEST_F(WorksheetFunctionTest, CoercedArrayIsWalkedAndReleased) {
    XLOPER cells[4] = {Num(1), Typed(xltypeNil), Num(2), Typed(xltypeNil)};
    Stub().coerceResult.xltype = xltypeMulti;
    Stub().coerceResult.val.array = {cells, 2, 2};
    XLOPER ref = Typed(xltypeSRef);
    XLOPER* result = CallVorbix(&model, {&ref});
    ASSERT_EQ(result->xltype, xltypeNum);
    EXPECT_EQ(net->inputs[0], 1.0f);
    EXPECT_EQ(net->inputs[1], 2.0f);
    ASSERT_EQ(Stub().calls.size(), 2u);
    EXPECT_EQ(Stub().calls[1].function, xlFree);
}

// Excel answers a successful coercion to xltypeMulti with an array; anything else it might hand
// back is not walked, counts as #VALUE! and is still given back.
TEST_F(WorksheetFunctionTest, CoercionThatGivesNoArrayCountsAsValueError) {
    XLOPER number = Num(1);
    XLOPER noElements = Typed(xltypeMulti);
    noElements.val.array = {nullptr, 1, 1};
    XLOPER a = Num(1), b = Num(2), ref = Typed(xltypeRef);
    for (const XLOPER& answer : {number, noElements}) {
        ResetStubExcel();
        Stub().coerceResult = answer;
        XLOPER* result = CallVorbix(&model, {&a, &ref, &b});
        ASSERT_EQ(result->xltype, xltypeErr);
        EXPECT_EQ(result->val.err, xlerrValue);
        ASSERT_EQ(Stub().calls.size(), 2u);
        EXPECT_EQ(Stub().calls[1].function, xlFree);
    }
}

TEST_F(WorksheetFunctionTest, NullArgumentsActAsLeftOut) {
    XLOPER a = Num(1), b = Num(2);
    XLOPER* result = CallVorbix(&model, {nullptr, &a, nullptr, &b, nullptr});
    ASSERT_EQ(result->xltype, xltypeNum);
    result = CallVorbix(nullptr, {&a, &b});
    ASSERT_EQ(result->xltype, xltypeStr);
    EXPECT_EQ(result->val.str[3], 'r');
    EXPECT_EQ(result->val.str[5], 'E') << "ErrPE";
    EXPECT_EQ(VorbixSet(nullptr, nullptr, nullptr, nullptr)->xltype, xltypeStr);
    EXPECT_EQ(Vorbixm(nullptr, nullptr, nullptr)->val.str[5], 'E');
}

TEST_F(WorksheetFunctionTest, VorbixmAnswersTheInputCount) {
    XLOPER missing = Typed(xltypeMissing);
    XLOPER* result = Vorbixm(&model, &missing, &missing);
    ASSERT_EQ(result->xltype, xltypeNum);
    EXPECT_EQ(result->val.num, 2.0);
}

// Direct numbers run through a loop of their own while the network has its doubles copy of the
// input scaling; wherever that loop stops, the general walk must carry on exactly as without
// it. Each argument list is evaluated with and without the copy.
TEST(VorbixDirectNumbers, GiveTheSameResultsWithAndWithoutTheScalingCopy) {
    LibraryAttach();
    ResetStubExcel();
    LogCapture log;
    XLOPER n[8] = {Num(1.5), Num(-2), Num(0.1), Num(1e300), Num(7), Num(3), Num(-0.25), Num(9)};
    XLOPER err = Typed(xltypeErr);
    err.val.err = xlerrDiv0;
    XLOPER missing = Typed(xltypeMissing);
    XLOPER cells[2] = {Num(4), Num(5)};
    XLOPER ref = Typed(xltypeSRef);
    const std::vector<std::vector<XLOPER*>> calls = {
        {&n[0], &n[1], &n[2], &n[3], &n[4]},               // odd count: pairs, then one
        {&n[0], &n[1], &n[2], &n[3], &n[4], &n[5]},        // one more than the inputs
        {&n[0], &n[1], &n[2], &n[3]},                      // one fewer
        {&n[0], &missing, &n[1], &n[2], &n[3], &n[4]},     // left out in the first pair
        {&n[0], &n[1], &n[2], nullptr, &n[3], &n[4]},      // null in the second pair
        {&n[0], &n[1], &err, &n[2], &n[3], &n[4]},         // an error value between
        {&n[0], &n[1], &n[2], &ref},                       // a range after the numbers
        {&ref, &n[0], &n[1], &n[2]},                       // a range first
        {&n[5], &n[6], &n[7], &n[0], &n[1], &n[2], &n[3]}, // numbers beyond the inputs
    };
    unsigned char name[] = "\x03net";
    XLOPER model = Text(name);
    for (std::size_t c = 0; c < calls.size(); ++c) {
        XLOPER results[2];
        float inputs[2][5];
        for (int withCopy = 0; withCopy < 2; ++withCopy) {
            ResetStubExcel();
            Stub().coerceResult.xltype = xltypeMulti;
            Stub().coerceResult.val.array = {cells, 1, 2};
            CNeural* net = MakeNet(5, 2, 1);
            for (int i = 0; i < 5; ++i) {
                net->datamat->incols[i].offset = 0.5f * static_cast<float>(i) - 1.0f;
                net->datamat->incols[i].scale = 0.3f + 0.1f * static_cast<float>(i);
                net->w_ih[i % 2][i] = 0.2f * static_cast<float>(i + 1);
            }
            net->w_ho[0][0] = 1.25f;
            net->w_ho[0][1] = -0.75f;
            if (withCopy) {
                ASSERT_TRUE(BuildInputScaling(net));
            }
            for (int i = 0; i < kNetSlotCount; ++i)
                UnloadNet(i);
            ASSERT_EQ(PutNet(name, net), 0);
            XLOPER* result = CallVorbix(&model, calls[c]);
            ASSERT_NE(result, nullptr);
            results[withCopy] = *result;
            const bool kept = NetCache[0].net == net; // ErrPI unloads it
            for (int i = 0; i < 5; ++i)
                inputs[withCopy][i] = kept ? net->inputs[i] : 0.0f;
            if (kept)
                UnloadNet(0);
        }
        ASSERT_EQ(results[0].xltype, results[1].xltype) << "call " << c;
        if (results[0].xltype == xltypeNum) {
            EXPECT_EQ(results[0].val.num, results[1].val.num) << "call " << c;
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(inputs[0][i], inputs[1][i]) << "call " << c << " input " << i;
        } else if (results[0].xltype == xltypeErr) {
            EXPECT_EQ(results[0].val.err, results[1].val.err) << "call " << c;
        }
    }
}

} // namespace
