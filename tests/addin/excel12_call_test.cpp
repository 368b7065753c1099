// The call layer of the 2007+ interface: Excel12v found or handed in, the pool of temporary values
// of each thread, texts widened through the ANSI code page; and the conversion itself.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "excel/ansi_text.h"
#include "excel/xl_call12.h"

namespace {

// What the entry below saw of its last call.
struct Seen {
    int function = 0;
    int count = 0;
    std::vector<std::u16string> texts;
    std::vector<int> integers;
    // No real offset is negative, so -1 means that no call has been recorded.
    int poolOffset = -1;
} seen;

// Stands in for Excel and copies what it is given, because the temporary values are gone once
// XlCall12 returns. It answers xlretAbort, which differs from the xlretFailed and xlretInvCount
// that XlCall12 gives without calling, so a test can tell that the answer came from here.
int VORBIX_STDCALL RecordingEntry(int xlfn, int count, XLOPER12** args, XLOPER12*) {
    seen = Seen{};
    seen.function = xlfn;
    seen.count = count;
    seen.poolOffset = OperPool12Offset();
    for (int i = 0; i < count; ++i) {
        // The first unit of a wide counted text is its length, and the characters start behind it.
        if (args[i]->xltype == xltypeStr)
            seen.texts.emplace_back(args[i]->val.str + 1, args[i]->val.str[0]);
        if (args[i]->xltype == xltypeInt)
            seen.integers.push_back(args[i]->val.w);
    }
    return xlretAbort;
}

// The entry outlives a single call, so it is forgotten before and after each test; otherwise one
// test's RecordingEntry would serve the next.
class Excel12Call : public ::testing::Test {
  protected:
    void SetUp() override { ForgetExcel12EntryPt(); }
    void TearDown() override { ForgetExcel12EntryPt(); }
};

} // namespace

TEST_F(Excel12Call, WithoutAnEntryNothingIsCalledAndThePoolIsEmptied) {
#ifndef _WIN32
    EXPECT_EQ(FindExcel12EntryPt(), nullptr);
#endif
    SetExcel12EntryPt(nullptr);
    if (FindExcel12EntryPt() != nullptr)
        GTEST_SKIP() << "this program exports MdCallBack12";
    // The argument is made before XlCall12 runs, so the pool holds a value that must be released
    // even though nothing is called.
    EXPECT_EQ(XlCall12(xlcAlert, nullptr, 1, NewIntOper12(2)), xlretFailed);
    EXPECT_EQ(OperPool12Offset(), 0);
}

TEST_F(Excel12Call, AHandedInEntryGetsWideTextsAndIntegersAndThePoolEmptiesAfterwards) {
    SetExcel12EntryPt(RecordingEntry);
    EXPECT_EQ(FindExcel12EntryPt(), &RecordingEntry);
    unsigned char text[] = "?Vorbix \xB9";
    // The text has 8 characters behind the placeholder, and its last byte, B9, must arrive as
    // U+00B9. The number -70000 is below the 16-bit minimum of -32768.
    EXPECT_EQ(XlCall12(xlcAlert, nullptr, 2, NewStrOper12(text), NewIntOper12(-70000)), xlretAbort);
    EXPECT_EQ(seen.function, xlcAlert);
    EXPECT_EQ(seen.count, 2);
    EXPECT_EQ(seen.texts, std::vector<std::u16string>{u"Vorbix \u00B9"});
    EXPECT_EQ(seen.integers, std::vector<int>{-70000}) << "32-bit integers, not 16";
    EXPECT_GT(seen.poolOffset, 0) << "the values were there during the call";
    EXPECT_EQ(OperPool12Offset(), 0);
    EXPECT_EQ(text[0], 8) << "the placeholder became the length byte";
}

TEST_F(Excel12Call, ANullArgumentOrAnExcessiveCountMakesNoCall) {
    SetExcel12EntryPt(RecordingEntry);
    // Clears the record of earlier tests, so that function 0 at the end proves the entry was not
    // reached.
    seen = Seen{};
    // The first value is already in the pool when the null is met, and it must be released too.
    EXPECT_EQ(XlCall12(xlcAlert, nullptr, 2, NewIntOper12(1), static_cast<XLOPER12*>(nullptr)),
              xlretFailed);
    EXPECT_EQ(XlCall12(xlcAlert, nullptr, 256), xlretInvCount);
    EXPECT_EQ(XlCall12(xlcAlert, nullptr, -1), xlretInvCount);
    EXPECT_EQ(seen.function, 0);
    EXPECT_EQ(OperPool12Offset(), 0);
}

TEST_F(Excel12Call, EachThreadHasAPoolOfItsOwnThatRunsOutAlone) {
    ASSERT_NE(NewIntOper12(1), nullptr);
    const int mine = OperPool12Offset();
    EXPECT_EQ(mine, static_cast<int>(sizeof(XLOPER12)));
    int fits = 0;
    int otherAfter = -1;
    std::thread other([&] {
        EXPECT_EQ(OperPool12Offset(), 0);
        while (NewIntOper12(fits) != nullptr)
            ++fits;
        otherAfter = OperPool12Offset();
    });
    other.join();
    // The other thread gets the full number although this one holds a value, so the two do not
    // share space.
    EXPECT_EQ(fits, kOperPool12Bytes / static_cast<int>(sizeof(XLOPER12)));
    EXPECT_EQ(otherAfter, kOperPool12Bytes);
    EXPECT_EQ(OperPool12Offset(), mine) << "untouched by the other thread";
    // Made for its side effect: it empties this thread's pool, which still holds the value from
    // the start.
    XlCall12(xlcAlert, nullptr, 0);
}

TEST(AnsiText, ConvertsThroughTheAnsiCodePageWithoutBestFit) {
    struct Case {
        std::u16string wide;
        std::string bytes; // empty with ok false: no ANSI form
        bool ok;
    } cases[] = {
        {u"m3", "m3", true},
        {u"COM\u00B9", "COM\xB9", true},
        {u"\u20AC\u0160\u00FF", "\x80\x8A\xFF", true},
        {u"", "", true},
        {u"a\u4E2Db", "", false},
        {u"\u0394", "", false},
        {u"\u0100", "", false}, // best fit would give "A"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        unsigned char out[16] = {};
        // The result is the number of bytes written, or -1 when the text has no exact ANSI form or
        // does not fit.
        const int n = WideToAnsi(c.wide.data(), static_cast<int>(c.wide.size()), out, 16);
        if (!c.ok) {
            EXPECT_EQ(n, -1);
            continue;
        }
        ASSERT_EQ(n, static_cast<int>(c.bytes.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n)), c.bytes);
        XCHAR back[16] = {};
        const int m = AnsiToWide(out, n, back, 16);
        // A failed conversion gives a negative count, which as a size would become huge, so it is
        // taken as 0 and the comparison fails instead.
        EXPECT_EQ(std::u16string(back, static_cast<std::size_t>(m < 0 ? 0 : m)), c.wide);
    }
    // Three characters need three bytes; with room for two the answer is a failure, not a
    // shortened text.
    unsigned char small[2];
    EXPECT_EQ(WideToAnsi(u"abc", 3, small, 2), -1) << "no room";
    EXPECT_EQ(WideToAnsi(u"\u00E9\u00E9\u00E9", 3, small, 2), -1) << "no room";
}
