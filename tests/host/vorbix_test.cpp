// The evaluation function as a worksheet calls it: numbers, ranges, arrays and their mixes, the
// result texts and error values, uncalculated cells and the trace of the argument walk.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "tests/host/host_fixture.h"

namespace {

// The sheet behind the references (rows and columns from 0; A1 is (0, 0)):
//   A1 1      B1 2       C1 3
//   A2 4      B2 empty   C2 5
//   A3 "abc"  B3 TRUE    C3 #N/A
//   A4 10     B4 20
//   A5 30     B5 empty
//   A6 not yet calculated
//   A7 "12"
void FillSheet(FakeExcel* fake) {
    // Cells that are not set here, such as B2 and B5, are the empty ones. Many expected counts
    // below depend on these values, so a change to one cell can turn a right count into a wrong
    // one.
    fake->SetCell(0, 0, Cell::Number(1));
    fake->SetCell(0, 1, Cell::Number(2));
    fake->SetCell(0, 2, Cell::Number(3));
    fake->SetCell(1, 0, Cell::Number(4));
    fake->SetCell(1, 2, Cell::Number(5));
    fake->SetCell(2, 0, Cell::Text("abc"));
    fake->SetCell(2, 1, Cell::Logical(true));
    fake->SetCell(2, 2, Cell::Error(xlerrNA));
    fake->SetCell(3, 0, Cell::Number(10));
    fake->SetCell(3, 1, Cell::Number(20));
    fake->SetCell(4, 0, Cell::Number(30));
    fake->SetCell(5, 0, Cell::Uncalculated());
    fake->SetCell(6, 0, Cell::Text("12"));
}

} // namespace

// Every test starts from the filled sheet and the model m3, which takes three inputs. A call
// therefore needs exactly three numbers, from whatever arguments, to get past the count check.
class Evaluation : public AddinInterfaceTest {
  protected:
    void SetUp() override {
        AddinInterfaceTest::SetUp();
        FillSheet(&fake);
        m3 = AddModel("m3", NetShape{});
    }
    Reference m3;
};
VORBIX_FOR_EACH_INTERFACE(Evaluation);

TEST_P(Evaluation, GathersNumbersFromEveryKindOfArgumentInWalkOrder) {
    struct Case {
        const char* what;
        // A function rather than a finished list, so the arguments of a case are built only when
        // its turn comes.
        std::function<std::vector<XLOPER*>()> inputs;
        std::vector<double> numbers; // what the network sees, in order
        int coercions;               // calls of xlCoerce, each given back with xlFree
    } cases[] = {
        {"three numbers",
         [&] {
             return std::vector<XLOPER*>{Num(1), Num(2), Num(3)};
         },
         {1, 2, 3},
         0},
        {"one range of three cells",
         [&] { return std::vector<XLOPER*>{Range(0, 0, 0, 2)}; },
         {1, 2, 3},
         1},
        {"a number and a two-cell range",
         [&] {
             return std::vector<XLOPER*>{Num(7), Range(0, 0, 0, 1)};
         },
         {7, 1, 2},
         1},
        {"two-dimensional range row by row, empty cell skipped",
         [&] { return std::vector<XLOPER*>{Range(3, 4, 0, 1)}; },
         {10, 20, 30},
         1},
        {"a column range",
         [&] {
             // C1:C2 gives 3 and 5. The direct number after the range then follows as the third
             // input.
             return std::vector<XLOPER*>{Range(0, 1, 2, 2), Num(-2.5)};
         },
         {3, 5, -2.5},
         1},
        {"an array constant",
         [&] {
             // An array constant is not read in place: it goes through xlCoerce like a reference,
             // so it also costs one coercion and one release.
             return std::vector<XLOPER*>{Array(1, 3, {Num(0.5), Num(1.5), Num(2.5)})};
         },
         {0.5, 1.5, 2.5},
         1},
        {"a 2x2 array with an empty element",
         [&] {
             // The empty element is skipped without shifting the order or counting as zero. Four
             // elements thus give the three numbers 9, 8, 6.
             return std::vector<XLOPER*>{Array(2, 2, {Num(9), Num(8), Nil(), Num(6)})};
         },
         {9, 8, 6},
         1},
        {"a reference of several areas",
         [&] {
             // The areas are A1:B1 and C2, read in the order of the list. The whole reference is
             // coerced in one call, not one call for each area.
             return std::vector<XLOPER*>{Areas({XLREF{0, 0, 0, 1}, XLREF{1, 1, 2, 2}})};
         },
         {1, 2, 5},
         1},
        {"arguments left out between and after",
         [&] {
             return std::vector<XLOPER*>{Missing(), Num(1), Missing(), Num(2), Num(3)};
         },
         {1, 2, 3},
         0},
        {"null pointers count as left out",
         [&] {
             return std::vector<XLOPER*>{nullptr, Num(1), Num(2), nullptr, Num(3)};
         },
         {1, 2, 3},
         0},
        {"numbers in the last argument positions",
         [&] {
             // The function takes 28 input arguments, so indexes 25 to 27 are the last three. A
             // walk that ended early would find too few numbers here and give ErrPI.
             std::vector<XLOPER*> in(28, Missing());
             in[25] = Num(4);
             in[26] = Num(5);
             in[27] = Num(6);
             return in;
         },
         {4, 5, 6},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorded calls are cleared for each case so that the counts below belong to this
        // case alone.
        fake.calls.clear();
        EXPECT_EQ(Describe(CallVorbix(Text("m3"), c.inputs())), NumberResult(m3.Result(c.numbers)));
        EXPECT_EQ(fake.CallsOf(xlCoerce).size(), static_cast<size_t>(c.coercions));
        EXPECT_EQ(fake.CallsOf(xlFree).size(), static_cast<size_t>(c.coercions));
        // The total closes the gap the two counts leave: a call of any other Excel function would
        // raise it above one coercion and one release for each range or array.
        EXPECT_EQ(fake.calls.size(), 2 * static_cast<size_t>(c.coercions)) << "nothing else";
    }
    // Order matters: the same numbers in another order give another result.
    EXPECT_NE(m3.Result({10, 20, 30}), m3.Result({10, 30, 20}));
}

// Apart from the last case, each one supplies exactly three numbers beside its odd values. The
// count is checked first, so with any other number of them the result would be ErrPI and the error
// value would not show.
TEST_P(Evaluation, NonNumbersAndErrorValuesDecideTheResultWhenTheCountIsRight) {
    struct Case {
        const char* what;
        std::function<std::vector<XLOPER*>()> inputs;
        std::string result;
    } cases[] = {
        {"a text given directly",
         [&] {
             return std::vector<XLOPER*>{Num(1), Text("x"), Num(2), Num(3)};
         },
         ErrorResult(xlerrValue)},
        {"a text of digits given directly",
         [&] {
             // The digits are not converted. If "12" were taken as a number there would be four of
             // them and the result would be ErrPI instead of #VALUE!.
             return std::vector<XLOPER*>{Num(1), Num(2), Num(3), Text("12")};
         },
         ErrorResult(xlerrValue)},
        {"a logical value",
         [&] {
             return std::vector<XLOPER*>{Bool(true), Range(0, 0, 0, 2)};
         },
         ErrorResult(xlerrValue)},
        {"an integer value",
         [&] {
             // Only the floating-point number type counts as a number. An integer operand is
             // treated like a text, and here too counting it would give four numbers and ErrPI.
             return std::vector<XLOPER*>{Int(4), Range(0, 0, 0, 2)};
         },
         ErrorResult(xlerrValue)},
        {"an empty value",
         [&] {
             // An empty value as an argument of its own is an error, unlike an empty cell or array
             // element, which is skipped.
             return std::vector<XLOPER*>{Nil(), Range(0, 0, 0, 2)};
         },
         ErrorResult(xlerrValue)},
        {"a text cell in a range",
         [&] {
             return std::vector<XLOPER*>{Range(2, 2, 0, 0), Range(0, 0, 0, 2)};
         },
         ErrorResult(xlerrValue)},
        {"a logical cell in a range",
         [&] {
             return std::vector<XLOPER*>{Range(2, 2, 1, 1), Range(0, 0, 0, 2)};
         },
         ErrorResult(xlerrValue)},
        {"an error cell in a range",
         [&] {
             // An error cell hands on its own code, here #N/A, while text and logical cells turn
             // into #VALUE!.
             return std::vector<XLOPER*>{Range(2, 2, 2, 2), Range(0, 0, 0, 2)};
         },
         ErrorResult(xlerrNA)},
        {"an error value given directly",
         [&] {
             return std::vector<XLOPER*>{Err(xlerrRef), Num(1), Num(2), Num(3)};
         },
         ErrorResult(xlerrRef)},
        {"the last error wins: #N/A cell, then #DIV/0!",
         [&] {
             // Each later error overwrites the earlier one, whether it comes from a cell or
             // directly: #N/A from C3 is replaced by the #DIV/0! in the next argument.
             return std::vector<XLOPER*>{Range(2, 2, 2, 2), Err(xlerrDiv0), Range(0, 0, 0, 2)};
         },
         ErrorResult(xlerrDiv0)},
        {"the last error wins: #DIV/0!, then a text",
         [&] {
             return std::vector<XLOPER*>{Err(xlerrDiv0), Text("x"), Range(0, 0, 0, 2)};
         },
         ErrorResult(xlerrValue)},
        {"an error inside an array",
         [&] {
             return std::vector<XLOPER*>{Array(1, 4, {Num(1), Err(xlerrNum), Num(2), Num(3)})};
         },
         ErrorResult(xlerrNum)},
        {"the model name as a reference", nullptr, TextResult("ErrPE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case without an input function stands for a bad model name. It passes a single
        // number on purpose: the answer is ErrPE and not ErrPI, so the type of the name is checked
        // before the inputs are counted.
        if (!c.inputs) {
            EXPECT_EQ(Describe(CallVorbix(Range(0, 0, 0, 0), {Num(1)})), c.result);
            continue;
        }
        EXPECT_EQ(Describe(CallVorbix(Text("m3"), c.inputs())), c.result);
    }
}

TEST_P(Evaluation, AWrongCountOfNumbersGivesErrPIBeforeAnyErrorValue) {
    struct Case {
        const char* what;
        std::function<std::vector<XLOPER*>()> inputs;
    } cases[] = {
        {"no inputs", [&] { return std::vector<XLOPER*>{}; }},
        {"two numbers",
         [&] {
             // One number short of the three that m3 needs.
             return std::vector<XLOPER*>{Num(1), Num(2)};
         }},
        {"four numbers",
         [&] {
             return std::vector<XLOPER*>{Num(1), Num(2), Num(3), Num(4)};
         }},
        {"a range with an empty cell", [&] { return std::vector<XLOPER*>{Range(1, 1, 0, 2)}; }},
        {"a cell of digits is not a number",
         [&] {
             // A7 holds the text "12". It is not counted, which leaves two numbers; a conversion
             // would make three and let the call through.
             return std::vector<XLOPER*>{Range(6, 6, 0, 0), Num(1), Num(2)};
         }},
        {"an error value and too few numbers",
         [&] {
             return std::vector<XLOPER*>{Err(xlerrNA), Num(1), Num(2)};
         }},
        {"a text and too many numbers",
         [&] {
             // The block A4:B5 gives 10, 20 and 30, its empty cell being skipped, and the direct 1
             // makes four. The text alone would have meant #VALUE!, but the wrong count comes
             // first.
             return std::vector<XLOPER*>{Text("x"), Range(3, 4, 0, 1), Num(1)};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A wrong count also removes the network from the cache, so the next case has to load m3
        // again.
        EXPECT_EQ(Describe(CallVorbix(Text("m3"), c.inputs())), TextResult("ErrPI"));
    }
}

TEST_P(Evaluation, ModelNamesAreCheckedBeforeAnyFileIsRead) {
    // Eight characters is the longest name accepted. The same name with one more letter is refused
    // below, and this one must still evaluate at the end of the test.
    AddModel("abcdefgh", NetShape{});
    struct Case {
        // The expected texts follow the order of the checks: ErrPE for anything that is not a
        // text, even an array holding one, then ErrBN for a text that breaks the name rules, then
        // ErrNF when the name is fine but has no file.
        std::function<XLOPER*()> name;
        std::string result;
    } cases[] = {
        {[&] { return Num(1); }, TextResult("ErrPE")},
        {[&] { return Missing(); }, TextResult("ErrPE")},
        {[&]() -> XLOPER* { return nullptr; }, TextResult("ErrPE")},
        {[&] { return Err(xlerrNA); }, TextResult("ErrPE")},
        {[&] { return Array(1, 1, {Text("m3")}); }, TextResult("ErrPE")},
        {[&] { return Text("abcdefghi"); }, TextResult("ErrBN")},
        {[&] { return Text(std::string(255, 'x')); }, TextResult("ErrBN")},
        {[&] { return Text("a.b"); }, TextResult("ErrBN")},
        {[&] { return Text("a b"); }, TextResult("ErrBN")},
        {[&] { return Text("a:b"); }, TextResult("ErrBN")},
        {[&] { return Text("a\\b"); }, TextResult("ErrBN")},
        {[&] { return Text(""); }, TextResult("ErrBN")},
        {[&] { return Text(".."); }, TextResult("ErrBN")},
        {[&] { return Text("notthere"); }, TextResult("ErrNF")},
        {[&] { return Text("a/b"); }, TextResult("ErrNF")},
        // Names that pass the check are looked for as files: any character but the four.
        {[&] { return Text("a"); }, TextResult("ErrNF")},
        {[&] { return Text("a_b"); }, TextResult("ErrNF")},
        {[&] { return Text("x-1+(2)"); }, TextResult("ErrNF")},
        {[&] { return Text("x/"); }, TextResult("ErrNF")},
    };
    for (const auto& c : cases) {
        XLOPER* name = c.name();
        SCOPED_TRACE(Describe(name));
        // Three numbers are the right count, so only the name can be the cause of the result.
        EXPECT_EQ(Describe(CallVorbix(name, {Num(1), Num(2), Num(3)})), c.result);
    }
    // The model has the same default shape as m3, so the reference of m3 gives its expected
    // result.
    EXPECT_EQ(Describe(CallVorbix(Text("abcdefgh"), {Num(1), Num(2), Num(3)})),
              NumberResult(m3.Result({1, 2, 3})));
}

TEST_P(Evaluation, DeviceNamesAreRefusedInEveryPartAndCase) {
    // The superscripts 1, 2, 3 as the ANSI code page (Windows-1252) writes them: 0xB9, 0xB2,
    // 0xB3. Windows maps COM and LPT with them to the same ports.
    const char* names[] = {"CON",       "con",      "Prn",     "aux",     "NUL",      "nUl",
                           "CONIN$",    "conout$",  "COM1",    "com9",    "LPT1",     "lpt9",
                           "a/con/b",   "nul/x",    "x/Com3",  "AUX/a",   "a/b/LPT5", "COM\xB9",
                           "com\xB2",   "Com\xB3",  "LPT\xB9", "lpt\xB2", "lPt\xB3",  "a/COM\xB2/b",
                           "x/lpt\xB3", "COM\xB9/x"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Describe(CallVorbix(Text(name), {Num(1)})), TextResult("ErrBN"));
        // Vorbixm must refuse the same names, since it opens model files too.
        EXPECT_EQ(Describe(CallVorbixm(Text(name), Missing(), Missing())), TextResult("ErrBN"));
    }
    // Names that only look like devices are looked for as files.
    // Other Latin-1 signs near the superscripts are no port digits.
    for (const char* name : {"COM0", "COM10", "CONX", "xnul", "xcon", "conin", "LPT", "x/",
                             "COM\xB0", "LPT\xB1", "COM\xB4", "LPT\xBC", "COM\xB9x",
                             "\xB9"
                             "COM"}) {
        // The last name of the list is written as two literals because a hex escape takes in every
        // hex digit after it, and the C of "COM" is one.
        SCOPED_TRACE(name);
        // ErrNF means that the name passed the check and a file was looked for. A port needs
        // exactly one digit from 1 to 9 or one of the three superscripts, so COM0, COM10 and LPT
        // alone are ordinary names.
        EXPECT_EQ(Describe(CallVorbix(Text(name), {Num(1)})), TextResult("ErrNF"));
    }
}

TEST_P(Evaluation, AnUncalculatedCellGivesNullAndReleasesEverything) {
    // The range before the uncalculated cell was coerced and released; nothing is outstanding.
    EXPECT_EQ(CallVorbix(Text("m3"), {Range(0, 0, 0, 1), Range(5, 5, 0, 0)}), nullptr);
    EXPECT_EQ(fake.Outstanding(), 0);
    // The network was loaded but not destroyed. Two numbers had been gathered before the
    // uncalculated cell, yet the call is not treated as one with a wrong count.
    EXPECT_EQ(TakeLog(), m3.loadLines);
    // Here the calculated A5 and the uncalculated A6 share one range. One such cell is enough to
    // make the coercion of the whole range fail.
    EXPECT_EQ(CallVorbix(Text("m3"), {Num(1), Range(4, 5, 0, 0)}), nullptr);
    EXPECT_EQ(fake.Outstanding(), 0);
    // Once the cell is calculated, Excel calls again and gets the result, from the network that
    // stayed cached.
    fake.SetCell(5, 0, Cell::Number(6));
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Range(0, 0, 0, 1), Range(5, 5, 0, 0)})),
              NumberResult(m3.Result({1, 2, 6})));
    EXPECT_EQ(TakeLog(), std::vector<std::string>{}) << "no file read again";
}

TEST_P(Evaluation, AFailedCoercionCountsAsValueErrorAndIsNotReleased) {
    fake.calls.clear();
    // The setting stays in force for the rest of the test, so both calls below meet a failing
    // coercion.
    fake.coerceFailure = xlretFailed;
    // The three direct numbers keep the count right, so the failed range shows up as #VALUE!
    // rather than ErrPI.
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Range(3, 3, 0, 0), Num(1), Num(2), Num(3)})),
              ErrorResult(xlerrValue));
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].function, xlCoerce);
    // With its only argument unreadable the call has no numbers at all, and the count check
    // answers before the value error can.
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Range(0, 0, 0, 2)})), TextResult("ErrPI"));
    EXPECT_TRUE(fake.CallsOf(xlFree).empty());
}

// Excel answers a successful coercion to xltypeMulti with an array; anything else it might hand
// back is not walked, counts as #VALUE! and is still given back.
TEST_P(Evaluation, ACoercionThatGivesNoArrayCountsAsValueError) {
    XLOPER noElements{};
    noElements.xltype = xltypeMulti;
    // A one by one array whose element pointer is null. Its type and size look right, so a walk
    // that did not test the pointer would read through null.
    noElements.val.array = {nullptr, 1, 1};
    struct Case {
        const char* what;
        XLOPER answer;
    } cases[] = {
        {"a number", *Num(1)},
        {"an array without elements", noElements},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake hands this answer back for the coercion in place of the cells of the range.
        fake.cannedCoercion = c.answer;
        fake.calls.clear();
        // Three numbers are given directly. If the number handed back by the coercion were counted
        // as well, there would be four and the result would be ErrPI.
        EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Num(1), Range(0, 0, 0, 0), Num(2), Num(3)})),
                  ErrorResult(xlerrValue));
        // Exactly two calls, in this order: an answer that cannot be used still belongs to Excel
        // and has to be released.
        ASSERT_EQ(fake.calls.size(), 2u);
        EXPECT_EQ(fake.calls[0].function, xlCoerce);
        EXPECT_EQ(fake.calls[1].function, xlFree);
    }
}

TEST_P(Evaluation, ANetworkOfMoreThanTwentyEightInputsIsFedThroughRanges) {
    NetShape wide;
    wide.nin = 40;
    Reference ref = AddModel("wide", wide);
    std::vector<double> numbers;
    for (int row = 10; row < 50; ++row) {
        // The cells are D11 to D50, clear of the filled sheet. Cell and expected input come from
        // the same expression, so they are equal to the last bit.
        fake.SetCell(row, 3, Cell::Number(row * 0.1));
        numbers.push_back(row * 0.1);
    }
    // One argument carries all 40 numbers, as the 28 argument positions could not hold them one by
    // one.
    EXPECT_EQ(Describe(CallVorbix(Text("wide"), {Range(10, 49, 3, 3)})),
              NumberResult(ref.Result(numbers)));
}

TEST_P(Evaluation, ANonFiniteResultIsTheNumError) {
    NetShape flat;
    flat.outScale = 0.0f; // unscaling divides by zero
    AddModel("flat", flat);
    // The model itself loads, otherwise the answer would be ErrNF. The division by zero shows only
    // when the output is unscaled.
    EXPECT_EQ(Describe(CallVorbix(Text("flat"), {Num(1), Num(2), Num(3)})), ErrorResult(xlerrNum));
    // Inputs that overflow a float make the activations NaN.
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Num(1e300), Num(-1e300), Num(3)})),
              ErrorResult(xlerrNum));
}

TEST_P(Evaluation, AModelWhoseDataMatrixDoesNotCoverTheInputsIsNotLoaded) {
    NetShape partial;
    // The model has three inputs but describes two, so the third has no scaling data. Loading
    // refuses it with the same text as a missing file.
    partial.describedInputs = 2;
    WriteModel("partial", EnnText(partial));
    EXPECT_EQ(Describe(CallVorbix(Text("partial"), {Num(1), Num(2), Num(3)})), TextResult("ErrNF"));
    // Vorbixm needs no input values, so its refusal shows that the model is turned down while
    // loading and not during an evaluation.
    EXPECT_EQ(Describe(CallVorbixm(Text("partial"), Missing(), Missing())), TextResult("ErrNF"));
}

TEST_P(Evaluation, AnEmptyModelFileNameIsRefusedEvenWhenTheFileExists) {
    WriteModel("", EnnText(NetShape{}));
    EXPECT_EQ(Describe(CallVorbix(Text(""), {Num(1), Num(2), Num(3)})), TextResult("ErrBN"));
    EXPECT_EQ(Describe(CallVorbixm(Text(""), Missing(), Missing())), TextResult("ErrBN"));
    // The refusal leaves the cache alone: the next name loads into the free slot.
    SetTrace(1);
    EXPECT_EQ(Describe(CallVorbixm(Text("m3"), Missing(), Missing())), NumberResult(3));
    std::vector<std::string> lines = TakeLog();
    // If a refused name had taken the slot of a one-slot cache, loading m3 would have had to
    // replace it and would have written this line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Replacing next=0\n")), 0);
}

TEST_P(Evaluation, UnusualArgumentTypesCountAsValueErrors) {
    // The type has to match as a whole, not bit by bit. xltypeNum | xltypeStr has the bits of both
    // a number and a text, yet it counts as neither: #VALUE! as an input and ErrPE as a name.
    const uint16_t types[] = {0,      xltypeFlow, xltypeBool | xlbitXLFree, xltypeNum | xltypeStr,
                              0x8000, 0xFFFF};
    for (uint16_t type : types) {
        SCOPED_TRACE("type " + std::to_string(type));
        XLOPER* odd = Nil();
        // Only the type word is changed, so it alone decides how the argument is treated.
        odd->xltype = type;
        EXPECT_EQ(Describe(CallVorbix(Text("m3"), {odd, Num(1), Num(2), Num(3)})),
                  ErrorResult(xlerrValue));
        EXPECT_EQ(Describe(CallVorbix(odd, {Num(1), Num(2), Num(3)})), TextResult("ErrPE"));
    }
    // A reference without its area table cannot be read by Excel.
    XLOPER* noAreas = Areas({});
    // Without the table there are no areas to read, and the argument ends as #VALUE! beside three
    // good numbers, like a range whose coercion fails.
    noAreas->val.mref.lpmref = nullptr;
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {noAreas, Num(1), Num(2), Num(3)})),
              ErrorResult(xlerrValue));
}
