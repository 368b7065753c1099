// Every kind of value Excel can pass, in every argument position of the worksheet functions and
// of the callbacks that take one: each call must give a number, a result text, an error value
// or null, leave nothing of Excel's unreleased, and leave the add-in working (a normal call
// right after it gives the right number). Through each interface the add-in offers (the 2007+ one
// gets the same values as XLOPER12); natively in-process, on Windows through the real
// VORBIX32.xll and VORBIX64.xll under Wine.
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/host/host_fixture.h"

namespace {

// One argument kind, by name.
struct Kind {
    std::string name;
    XLOPER* oper;
};

// The sheet the references point at: numbers, a text, a logical, an error, an empty cell, an
// uncalculated cell, and a whole column of numbers (rows 0 to 4999 of column 9).
void FillSheet(FakeExcel* fake) {
    fake->SetCell(0, 0, Cell::Number(1.5));
    fake->SetCell(0, 1, Cell::Text("abc"));
    fake->SetCell(0, 2, Cell::Logical(true));
    fake->SetCell(0, 3, Cell::Error(xlerrDiv0));
    fake->SetCell(0, 5, Cell::Uncalculated());
    fake->SetCell(1, 0, Cell::Number(-2));
    fake->SetCell(2, 0, Cell::Number(1e300));
    for (int row = 0; row < 5000; ++row)
        fake->SetCell(row, 9, Cell::Number(row * 0.5));
}

} // namespace

class DllSweep : public AddinInterfaceTest {
  protected:
    void SetUp() override {
        AddinInterfaceTest::SetUp();
        FillSheet(&fake);
        good = AddModel("good", NetShape{});
        WriteModel("broken", EnnText(NetShape{}).substr(0, 60));
        healthyInputs = {0.5, -1.25, 3.0};
        healthyResult = good.Result(healthyInputs);
        kinds = EveryKind();
    }

    XLOPER* MixedArray(int rows, int columns) {
        std::vector<XLOPER*> elements;
        for (int i = 0; i < rows * columns; ++i) {
            switch (i % 7) {
            case 0:
                elements.push_back(Num(i));
                break;
            case 1:
                elements.push_back(Text256("x" + std::to_string(i)));
                break;
            case 2:
                elements.push_back(Bool(i % 2 == 0));
                break;
            case 3:
                elements.push_back(Err(xlerrNA));
                break;
            case 4:
                elements.push_back(Nil());
                break;
            case 5:
                elements.push_back(Int(i));
                break;
            default:
                elements.push_back(Unknown(0x200));
                break;
            }
        }
        return Array(rows, columns, elements);
    }

    std::vector<Kind> EveryKind() {
        const double inf = std::numeric_limits<double>::infinity();
        std::string allBytes(255, '\0');
        for (int i = 0; i < 255; ++i)
            allBytes[static_cast<std::size_t>(i)] = static_cast<char>(i + 1);
        std::string withNul = "go";
        withNul += '\0';
        withNul += "od";
        std::vector<Kind> k = {
            {"number 0", Num(0)},
            {"number -0", Num(-0.0)},
            {"number 1.5", Num(1.5)},
            {"NaN", Num(std::numeric_limits<double>::quiet_NaN())},
            {"+infinity", Num(inf)},
            {"-infinity", Num(-inf)},
            {"denormal", Num(std::numeric_limits<double>::denorm_min())},
            {"-denormal", Num(-4e-320)},
            {"largest double", Num(std::numeric_limits<double>::max())},
            {"beyond float", Num(1e300)},
            {"2^31", Num(2147483648.0)},
            {"2^64", Num(18446744073709551616.0)},
            {"empty text", Text256("")},
            {"text a", Text256("a")},
            {"text good", Text256("good")},
            {"text broken", Text256("broken")},
            {"text absent", Text256("absent")},
            {"text 8 chars", Text256("abcdefgh")},
            {"text 9 chars", Text256("abcdefghi")},
            {"text con", Text256("con")},
            {"text a/nul/b", Text256("a/nul/b")},
            {"text ..\\x", Text256("..\\x")},
            {"text with NUL", Text256(withNul)},
            {"text 1.5", Text256("1.5")},
            {"text 255 bytes 1..255", Text256(allBytes)},
            {"text 255 x 0xFF", Text256(std::string(255, '\xff'))},
            {"text 255 NULs", Text256(std::string(255, '\0'))},
            {"logical true", Bool(true)},
            {"logical false", Bool(false)},
            {"missing", Missing()},
            {"nil", Nil()},
            {"integer 0", Int(0)},
            {"integer 3", Int(3)},
            {"integer -32768", Int(-32768)},
            {"integer 32767", Int(32767)},
            {"cell number", Range(0, 0, 0, 0)},
            {"cell text", Range(0, 0, 1, 1)},
            {"cell logical", Range(0, 0, 2, 2)},
            {"cell error", Range(0, 0, 3, 3)},
            {"cell empty", Range(0, 0, 4, 4)},
            {"cell uncalculated", Range(0, 0, 5, 5)},
            {"range 3x1", Range(0, 2, 0, 0)},
            {"range 1x6 mixed", Range(0, 0, 0, 5)},
            {"column of 5000 numbers", Range(0, 4999, 9, 9)},
            {"two areas", Areas({{0, 0, 0, 0}, {1, 2, 0, 0}})},
            {"three areas mixed", Areas({{0, 0, 1, 3}, {0, 1, 0, 0}, {0, 0, 4, 4}})},
            {"no areas", Areas({})},
            {"array empty", Array(0, 0, {})},
            {"array 1x1", Array(1, 1, {Num(2.5)})},
            {"array 2x2 mixed", MixedArray(2, 2)},
            {"array 1x28 numbers", Array(1, 28, std::vector<XLOPER*>(28, Num(1)))},
            {"array 1x4000 mixed", MixedArray(1, 4000)},
            {"array 70x70 mixed", MixedArray(70, 70)},
            {"flow", Unknown(xltypeFlow)},
            {"type 0", Unknown(0)},
            {"type 3", Unknown(3)},
            {"type 0x200", Unknown(0x200)},
            {"type 0x2000", Unknown(0x2000)},
            {"type 0xFFFF", Unknown(0xFFFF)},
            {"number with xlbitXLFree", Unknown(xltypeNum | xlbitXLFree)},
            {"null pointer", nullptr},
        };
        XLOPER* text = Text256("good");
        text->xltype = xltypeStr | xlbitDLLFree;
        k.push_back({"text with xlbitDLLFree", text});
        const std::vector<uint16_t> codes = {xlerrNull, xlerrDiv0, xlerrValue, xlerrRef, xlerrName,
                                             xlerrNum,  xlerrNA,   43,         0xFFFF};
        for (uint16_t code : codes)
            k.push_back({"error " + std::to_string(code), Err(code)});
        return k;
    }

    // A result that Excel can take. An error value is one of Excel's, or the one passed in (the
    // add-in hands an argument's error value back as it came).
    void ExpectValidResult(const XLOPER* result, const XLOPER* passed) {
        EXPECT_EQ(WhyExcelCannotShow(result), "") << Describe(result);
        if (result == nullptr || result->xltype != xltypeErr)
            return;
        if (passed != nullptr && passed->xltype == xltypeErr && passed->val.err == result->val.err)
            return;
        EXPECT_TRUE(IsExcelErrorCode(result->val.err)) << Describe(result);
    }

    // A normal call gives the right number, whatever came before.
    void ExpectHealthy() {
        std::vector<XLOPER*> inputs;
        for (double v : healthyInputs)
            inputs.push_back(Num(v));
        EXPECT_EQ(Describe(CallVorbix(Text256("good"), inputs)), NumberResult(healthyResult));
        EXPECT_TRUE(fake.problems.empty()) << fake.problems.front();
        EXPECT_EQ(fake.Outstanding(), 0);
    }

    // Runs call(kind) for every kind, each followed by the health check.
    void Sweep(const std::string& where, const std::function<XLOPER*(XLOPER*)>& call) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(where + " <- " + kind.name);
            ExpectValidResult(call(kind.oper), kind.oper);
            ExpectHealthy();
            if (HasFailure())
                return; // one failing position is enough to read
        }
    }

    Reference good;
    std::vector<double> healthyInputs;
    double healthyResult = 0;
    std::vector<Kind> kinds;
};

TEST_P(DllSweep, VorbixTakesEveryKindInEveryPosition) {
    for (int position = 0; position < 29; ++position) {
        Sweep("Vorbix argument " + std::to_string(position), [&](XLOPER* arg) {
            XLOPER* model = position == 0 ? arg : Text256("good");
            std::vector<XLOPER*> inputs;
            for (double v : healthyInputs)
                inputs.push_back(Num(v));
            if (position > 0) {
                if (inputs.size() < static_cast<std::size_t>(position))
                    inputs.resize(static_cast<std::size_t>(position), Missing());
                inputs[static_cast<std::size_t>(position - 1)] = arg;
            }
            return CallVorbix(model, inputs);
        });
        if (HasFailure())
            return;
    }
}

TEST_P(DllSweep, VorbixSetTakesEveryKindInEveryPosition) {
    for (int position = 0; position < 4; ++position) {
        Sweep("VorbixSet argument " + std::to_string(position), [&](XLOPER* arg) {
            XLOPER* a[4] = {Missing(), Missing(), Missing(), Missing()};
            a[position] = arg;
            XLOPER* result = CallVorbixSet(a[0], a[1], a[2], a[3]);
            // The text, copied before the next call overwrites it; then tracing off again.
            const std::string got = Describe(result);
            CallVorbixSet(Num(0), Missing(), Missing(), Missing());
            EXPECT_EQ(got, TextResult(""));
            return result;
        });
        if (HasFailure())
            return;
    }
}

TEST_P(DllSweep, VorbixmTakesEveryKindInEveryPosition) {
    for (int position = 0; position < 3; ++position) {
        Sweep("Vorbixm argument " + std::to_string(position), [&](XLOPER* arg) {
            XLOPER* a[3] = {Text256("good"), Missing(), Missing()};
            a[position] = arg;
            return CallVorbixm(a[0], a[1], a[2]);
        });
        if (HasFailure())
            return;
    }
}

TEST_P(DllSweep, CallbacksTakeEveryKind) {
    Sweep("xlAutoRegister", [&](XLOPER* arg) { return AutoRegister(arg); });
    Sweep("xlAddInManagerInfo", [&](XLOPER* arg) { return AddInManagerInfo(arg); });
}

TEST_P(DllSweep, TracingOnDoesNotChangeWhatEveryKindGives) {
    // The walk's trace lines format every kind of value; the results stay the same.
    std::vector<std::string> quiet;
    for (const Kind& kind : kinds)
        quiet.push_back(Describe(CallVorbix(Text256("good"), {kind.oper, Num(1), Num(2)})));
    SetTrace(1);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].name);
        EXPECT_EQ(Describe(CallVorbix(Text256("good"), {kinds[i].oper, Num(1), Num(2)})), quiet[i]);
    }
    SetTrace(0);
    ExpectHealthy();
}

VORBIX_FOR_EACH_INTERFACE(DllSweep);
