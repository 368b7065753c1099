// The add-ins in a program without Excel's 2007+ interface (no MdCallBack12 exported, no entry
// handed in). VORBIX64 says so in an alert and registers its functions through the old interface,
// which keep working; VORBIX32 does exactly what it always did. An entry handed in through
// SetExcel12EntryPt is used instead of the export, by both.
#include "host/oper12_convert.h"
#include "tests/host/host_fixture.h"

namespace {

// The alert is compared with this text whole. It has 160 characters and must stay within the 255
// that one length byte can count.
const char kNoExcel12Alert[] =
    "VORBIX64.XLL found no MdCallBack12 in this program: Vorbix, Vorbixm and VorbixSet are "
    "registered through the old interface, without multithreaded recalculation.";

class WithoutExcel12 : public AddinTest {
  protected:
    void SetUp() override {
        // The setting outlives the fixture, so it is saved first. The entry is withdrawn before
        // the base class sets up, so that its SetUp already runs without one.
        handedIn = HandsInExcel12();
        HandInExcel12(false);
        AddinTest::SetUp();
    }
    void TearDown() override {
        AddinTest::TearDown();
        // Put back last, after the base class has torn down, so that later tests find the setting
        // as it was.
        HandInExcel12(handedIn);
    }
    bool handedIn = false;
};

// Keeps the call order, so that one comparison checks which calls were made, how many and in what
// sequence.
std::vector<int> FunctionNumbers(const FakeExcel& fake) {
    std::vector<int> numbers;
    for (const RecordedCall& call : fake.calls)
        numbers.push_back(call.function);
    return numbers;
}

} // namespace

TEST_F(WithoutExcel12, AutoOpenSaysSoAndRegistersThroughTheOldInterface) {
    if (!AddinOffersExcel12())
        GTEST_SKIP() << "VORBIX32.xll offers the old interface alone and looks for no other";
    EXPECT_EQ(AutoOpen(), 1);
    const std::vector<int> expected = {xlcAlert,    xlGetName,   xlfRegister,
                                       xlfRegister, xlfRegister, xlFree};
    ASSERT_EQ(FunctionNumbers(fake), expected);
    ASSERT_EQ(fake.calls[0].args.size(), 2u);
    EXPECT_EQ(fake.calls[0].args[0].text, kNoExcel12Alert);
    EXPECT_EQ(fake.calls[0].args[0].lengthByte, static_cast<int>(sizeof kNoExcel12Alert - 1));
    EXPECT_EQ(fake.calls[0].args[1].w, 2);
    // In registration order. The first letter of a type text is the result and the others are the
    // arguments, R being an XLOPER: RRRR is one result and three arguments.
    const char* procedures[][2] = {
        {"Vorbix", "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRR"}, {"VorbixSet", "RRRRR"}, {"Vorbixm", "RRRR"}};
    for (int row = 0; row < 3; ++row) {
        // Calls 0 and 1 are the alert and xlGetName, so rows 0 to 2 are calls 2 to 4.
        const RecordedCall& call = fake.calls[2 + row];
        EXPECT_FALSE(call.excel12);
        ASSERT_EQ(call.args.size(), 11u);
        EXPECT_EQ(call.args[1].text, procedures[row][0]);
        EXPECT_EQ(call.args[2].text, procedures[row][1]);
        EXPECT_EQ(call.args[3].text, procedures[row][0]);
    }
    for (const RecordedCall& call : fake.calls)
        EXPECT_FALSE(call.excel12);
    // The functions so registered work as ever.
    Reference m3 = AddModel("m3", NetShape{});
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Num(1), Num(2), Num(3)})),
              NumberResult(m3.Result({1, 2, 3})));
}

TEST_F(WithoutExcel12, AnEntryHandedInIsUsedForTheRegistration) {
    if (!AddinOffersExcel12())
        GTEST_SKIP() << "VORBIX32.xll offers the old interface alone";
    // SetUp withdrew the entry, so it is handed in again before the add-in is loaded and opened.
    HandInExcel12(true);
    std::string why;
    ASSERT_TRUE(LoadAddin(&why)) << why;
    EXPECT_EQ(AutoOpen(), 1);
    // With the entry, the functions of that interface alone are registered as well.
    const std::vector<int> expected = {xlGetName,   xlfRegister, xlfRegister, xlfRegister,
                                       xlfRegister, xlfRegister, xlfRegister, xlFree};
    // The list has no xlcAlert, so it also checks that no alert is shown when there is an entry.
    ASSERT_EQ(FunctionNumbers(fake), expected);
    for (const RecordedCall& call : fake.calls)
        EXPECT_TRUE(call.excel12);
    EXPECT_EQ(fake.calls[1].args.at(1).text, "Vorbix12");
    // U is an XLOPER12, and the closing $ declares the function thread-safe, which the old type
    // texts cannot do.
    EXPECT_EQ(fake.calls[1].args.at(2).text, "UUUUUUUUUUUUUUUUUUUUUUUUUUUUUU$");
    EXPECT_EQ(fake.calls[4].args.at(1).text, "VorbixRows12");
    EXPECT_EQ(fake.calls[5].args.at(1).text, "VorbixOutputs12");
}

TEST_F(WithoutExcel12, Vorbix32RegistersItsThreeFunctionsAsEver) {
    if (AddinOffersExcel12())
        GTEST_SKIP() << "the add-in offers its functions through the 2007+ interface";
    EXPECT_EQ(AutoOpen(), 1);
    const std::vector<int> expected = {xlGetName, xlfRegister, xlfRegister, xlfRegister, xlFree};
    ASSERT_EQ(FunctionNumbers(fake), expected);
    for (const RecordedCall& call : fake.calls)
        EXPECT_FALSE(call.excel12);
    // Cleared so that the next list holds the calls of AutoClose alone: one xlfSetName for each of
    // the three registrations.
    fake.calls.clear();
    EXPECT_EQ(AutoClose(), 1);
    const std::vector<int> deleted = {xlfSetName, xlfSetName, xlfSetName};
    EXPECT_EQ(FunctionNumbers(fake), deleted);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

TEST_F(WithoutExcel12, AnEntryHandedInServesTheArrayFunctions) {
    HandInExcel12(true);
    std::string why;
    ASSERT_TRUE(LoadAddin(&why)) << why;
    EXPECT_EQ(AutoOpen(), 1);
    // The three functions of the 2007+ interface alone come last, through it.
    ASSERT_GE(fake.calls.size(), 5u);
    // The call before the closing xlFree is the last registration: index 6 when there are eight
    // calls, as in the test of the registration above.
    const RecordedCall& last = fake.calls[fake.calls.size() - 2];
    EXPECT_TRUE(last.excel12);
    EXPECT_EQ(last.args.at(1).text, "VorbixInfo12");
    Reference m3 = AddModel("m3", NetShape{});
    OperArena arena;
    const ArrayResult info = CallVorbixInfo12(arena.To12(Text("m3")));
    ASSERT_TRUE(info.array);
    EXPECT_EQ(info.rows, 5);
    EXPECT_EQ(info.cells.at(8).text, "input");
    XLOPER12 one{};
    one.xltype = xltypeNum;
    one.val.num = 1;
    const ArrayResult outputs = CallVorbixOutputs12(arena.To12(Text("m3")), {&one, &one, &one});
    ASSERT_TRUE(outputs.array);
    // Compared exactly, without a tolerance. All three inputs point at the same value, 1.
    EXPECT_EQ(outputs.cells.at(0).num, m3.Result({1, 1, 1}));
}
