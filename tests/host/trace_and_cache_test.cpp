// The trace log of the worksheet functions, line by line, and the network cache (one slot in
// VORBIX32, sixteen in VORBIX64): hits, replacement, case-sensitive names, unloading after a
// wrong input count.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "addin/cache/cache_flavour.h"
#include "tests/host/host_fixture.h"

namespace {

// Prints a value as the trace lines do, with six decimals: Fixed(4) gives "4.000000". The buffer
// holds even the largest double, whose "%f" form needs 309 digits, a point, six decimals, a sign
// and the closing null, 318 characters in all.
std::string Fixed(double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// The first n lines (all when there are fewer).
std::vector<std::string> Head(const std::vector<std::string>& lines, size_t n) {
    // The clamp keeps the end iterator inside a log that is shorter than expected, so the
    // comparison in the test fails with a readable difference instead of reading past the vector.
    return {lines.begin(), lines.begin() + static_cast<long>(std::min(n, lines.size()))};
}

} // namespace

// Gives each test the same small sheet, numbers 1, 2, 3 in A1:C1 and an error and a text in A2:B2,
// plus the three-input model "m3". Nothing is loaded yet after the set-up, so a test that needs a
// cached network calls Preload first.
class TraceAndCache : public AddinInterfaceTest {
  protected:
    void SetUp() override {
        AddinInterfaceTest::SetUp();
        fake.SetCell(0, 0, Cell::Number(1));
        fake.SetCell(0, 1, Cell::Number(2));
        fake.SetCell(0, 2, Cell::Number(3));
        fake.SetCell(1, 0, Cell::Error(xlerrNA));
        fake.SetCell(1, 1, Cell::Text("abc"));
        m3 = AddModel("m3", NetShape{});
    }
    // Brings a network into the cache with tracing off and empties the log.
    void Preload(const char* name) {
        // Uses Vorbixm because it loads a network without any input values. A failed ASSERT leaves
        // only this helper, not the test that called it. The log is emptied last so that the load
        // lines do not turn up in the test's own expectations.
        ASSERT_EQ(CallVorbixm(Text(name), Missing(), Missing())->xltype, xltypeNum);
        log.Take();
    }
    // Source of the expected values: results, scaled inputs, and the log lines that loading and
    // destroying the network write.
    Reference m3;
};
VORBIX_FOR_EACH_INTERFACE(TraceAndCache);

// The calls build on each other: the first loads m3, the second finds it cached, the third throws
// it out. Another order would change which lines each of them writes.
TEST_P(TraceAndCache, TracingOffWritesOnlyLoadsDestructionsAndFailures) {
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Num(1), Num(2), Num(3)})),
              NumberResult(m3.Result({1, 2, 3})));
    EXPECT_EQ(TakeLog(), m3.loadLines);
    // The first range brings the three numbers m3 needs, so the count is right and the error and
    // text cells decide the result. Such a call leaves the network cached and writes nothing.
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Range(0, 0, 0, 2), Range(1, 1, 0, 1)})),
              ErrorResult(xlerrValue));
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
    // One number where three are needed is a wrong count, which unloads the network. That is why
    // destruction lines appear although tracing is off.
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Num(1)})), TextResult("ErrPI"));
    EXPECT_EQ(TakeLog(), m3.destroyLines);
    EXPECT_EQ(Describe(CallVorbix(Text("gone"), {Num(1)})), TextResult("ErrNF"));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"File not found " + ModelPath("gone") + "\n",
                                                   "net " + ModelPath("gone") + " not loaded\n"}));
}

TEST_P(TraceAndCache, TracingOnShowsTheWalkOfACachedCall) {
    NetShape five;
    five.nin = 5;
    Reference m5 = AddModel("m5", five);
    Preload("m5");
    SetTrace(1);
    // A three-cell range at iArg 0, then numbers at iArg 1 and 2: the last is value number 5.
    EXPECT_EQ(Describe(CallVorbix(Text("m5"), {Range(0, 0, 0, 2), Num(4), Num(5)})),
              NumberResult(m5.Result({1, 2, 3, 4, 5})));
    // NetIn counts the numbers taken so far while iArg counts arguments. The range fills NetIn 0
    // to 2 from argument 0, so the direct 4 at argument 1 becomes NetIn 3. Only direct numbers
    // show their scaled value after the raw one.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                             "CheckValid <m5> len=2\n",
                             "Net already loaded\n",
                             "# inputs 5\n",
                             "ref iArg=0 NetIn=0 val=1.000000\n",
                             "ref iArg=0 NetIn=1 val=2.000000\n",
                             "ref iArg=0 NetIn=2 val=3.000000\n",
                             "iarg=1 NetIn=3 val=4.000000 " + Fixed(m5.Scaled(4, 3)) + "\n",
                             "iarg=2 NetIn=4 val=5.000000 " + Fixed(m5.Scaled(5, 4)) + "\n",
                         }));
    // Error elements have a line; direct errors, texts and left-out arguments have none.
    EXPECT_EQ(Describe(CallVorbix(Text("m5"), {Range(1, 1, 0, 1), Err(xlerrDiv0), Text("x"),
                                               Missing(), Range(0, 0, 0, 2), Num(4), Num(5)})),
              ErrorResult(xlerrValue));
    // An error does not use up an input, so NetIn is still 0 when the second range starts.
    // Left-out arguments do count for iArg: the Missing at 3 puts that range at 4. The #N/A cell
    // has a line, the "abc" cell beside it none. The result is #VALUE! because the text "x" is the
    // last error met.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                             "CheckValid <m5> len=2\n",
                             "Net already loaded\n",
                             "# inputs 5\n",
                             "err iArg=0 NetIn=0\n",
                             "ref iArg=4 NetIn=0 val=1.000000\n",
                             "ref iArg=4 NetIn=1 val=2.000000\n",
                             "ref iArg=4 NetIn=2 val=3.000000\n",
                             "iarg=5 NetIn=3 val=4.000000 " + Fixed(m5.Scaled(4, 3)) + "\n",
                             "iarg=6 NetIn=4 val=5.000000 " + Fixed(m5.Scaled(5, 4)) + "\n",
                         }));
}

TEST_P(TraceAndCache, ANumberBeyondTheInputCountIsTracedWithZeroAndUnloadsTheNetwork) {
    Preload("m3");
    SetTrace(1);
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Num(1), Num(2), Num(3), Num(-4.5)})),
              TextResult("ErrPI"));
    // The walk does not stop at the surplus number. It traces it with a scaled value of zero, as
    // there is no input 3 to scale for, and goes on counting, so the closing error line can report
    // 4 numbers against 3 inputs.
    EXPECT_EQ(TakeLog(),
              Join({{"CheckValid <m3> len=2\n", "Net already loaded\n", "# inputs 3\n",
                     "iarg=0 NetIn=0 val=1.000000 " + Fixed(m3.Scaled(1, 0)) + "\n",
                     "iarg=1 NetIn=1 val=2.000000 " + Fixed(m3.Scaled(2, 1)) + "\n",
                     "iarg=2 NetIn=2 val=3.000000 " + Fixed(m3.Scaled(3, 2)) + "\n",
                     "iarg=3 NetIn=3 val=-4.500000 0.000000\n", "err ninputs=3 NetIn=4\n"},
                    m3.destroyLines}));
    // The network left the cache: the next call reads the file again, into the free slot.
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Num(1), Num(2), Num(3)})),
              NumberResult(m3.Result({1, 2, 3})));
    // There is no "Replacing" line between the load lines and "Net Loaded", which shows that the
    // slot was empty.
    EXPECT_EQ(TakeLog(), Join({{"CheckValid <m3> len=2\n"},
                               m3.loadLines,
                               {"Net Loaded\n", "# inputs 3\n",
                                "iarg=0 NetIn=0 val=1.000000 " + Fixed(m3.Scaled(1, 0)) + "\n",
                                "iarg=1 NetIn=1 val=2.000000 " + Fixed(m3.Scaled(2, 1)) + "\n",
                                "iarg=2 NetIn=2 val=3.000000 " + Fixed(m3.Scaled(3, 2)) + "\n"}}));
}

TEST_P(TraceAndCache, TwoNamesInTurnReplaceEachOtherInTheOneSlot) {
    // kThreadedCache is fixed at compile time, so each build runs one test of this pair and skips
    // the other.
    if constexpr (kThreadedCache)
        GTEST_SKIP() << "VORBIX64 keeps 16 networks: TwoNamesInTurnStayInTheirOwnSlots";
    NetShape other;
    other.nin = 2;
    Reference m2 = AddModel("m2", other);
    Preload("m3");
    SetTrace(1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(Describe(CallVorbix(Text("m2"), {Num(1), Num(2)})),
                  NumberResult(m2.Result({1, 2})));
        // The new network is read completely before the old one is destroyed. Head cuts the log
        // after "Net Loaded": one check line, the load lines, one "Replacing" line, the
        // destruction lines and one last line. The argument walk that follows is left out.
        EXPECT_EQ(Head(TakeLog(), 1 + m2.loadLines.size() + 1 + m3.destroyLines.size() + 1),
                  Join({{"CheckValid <m2> len=2\n"},
                        m2.loadLines,
                        {"Replacing next=0\n"},
                        m3.destroyLines,
                        {"Net Loaded\n"}}));
        EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Num(1), Num(2), Num(3)})),
                  NumberResult(m3.Result({1, 2, 3})));
        EXPECT_EQ(Head(TakeLog(), 1 + m3.loadLines.size() + 1 + m2.destroyLines.size() + 1),
                  Join({{"CheckValid <m3> len=2\n"},
                        m3.loadLines,
                        {"Replacing next=0\n"},
                        m2.destroyLines,
                        {"Net Loaded\n"}}));
    }
}

TEST_P(TraceAndCache, TwoNamesInTurnStayInTheirOwnSlots) {
    if constexpr (!kThreadedCache)
        GTEST_SKIP() << "VORBIX32 keeps one network: TwoNamesInTurnReplaceEachOtherInTheOneSlot";
    NetShape other;
    other.nin = 2;
    Reference m2 = AddModel("m2", other);
    Preload("m3");
    SetTrace(1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(Describe(CallVorbix(Text("m2"), {Num(1), Num(2)})),
                  NumberResult(m2.Result({1, 2})));
        const std::vector<std::string> found = {"CheckValid <m2> len=2\n", "Net already loaded\n"};
        // Only round 0 has to read m2, and it does so without replacing anything. In round 1 the
        // name is found, so two lines are enough. m3, loaded by Preload, is found in both rounds.
        EXPECT_EQ(Head(TakeLog(), round == 0 ? 1 + m2.loadLines.size() + 1 : 2),
                  round == 0 ? Join({{"CheckValid <m2> len=2\n"}, m2.loadLines, {"Net Loaded\n"}})
                             : found);
        EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Num(1), Num(2), Num(3)})),
                  NumberResult(m3.Result({1, 2, 3})));
        EXPECT_EQ(Head(TakeLog(), 2),
                  (std::vector<std::string>{"CheckValid <m3> len=2\n", "Net already loaded\n"}));
    }
}

TEST_P(TraceAndCache, NamesAreCaseSensitiveInTheCache) {
    // On Windows both names open the same file; natively each has its own.
    Reference lower = AddModel("ab", NetShape{});
    // Both models are written from the same text, so the load lines of "ab" serve for "AB" as
    // well, whether they are one file or two.
    WriteModel("AB", EnnText(NetShape{}));
    Preload("ab");
    SetTrace(1);
    EXPECT_EQ(CallVorbixm(Text("ab"), Missing(), Missing())->xltype, xltypeNum);
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"CheckValid <ab> len=2\n", "Net already loaded\n"}));
    EXPECT_EQ(CallVorbixm(Text("AB"), Missing(), Missing())->xltype, xltypeNum);
    if constexpr (kThreadedCache) {
        // Another slot of VORBIX64's sixteen takes it; "ab" stays.
        EXPECT_EQ(TakeLog(),
                  Join({{"CheckValid <AB> len=2\n"}, lower.loadLines, {"Net Loaded\n"}}));
        return;
    }
    // With one slot, "AB" pushes out "ab" even where both names open the same file, because the
    // cache compares the names by their exact characters.
    EXPECT_EQ(TakeLog(), Join({{"CheckValid <AB> len=2\n"},
                               lower.loadLines,
                               {"Replacing next=0\n"},
                               lower.destroyLines,
                               {"Net Loaded\n"}}));
}

TEST_P(TraceAndCache, AMissingFileLeavesTheCachedNetwork) {
    Preload("m3");
    // The lookup fails before a slot is touched, so the network already there must survive.
    EXPECT_EQ(Describe(CallVorbix(Text("gone"), {Num(1), Num(2), Num(3)})), TextResult("ErrNF"));
    log.Take();
    // The wrapper is needed because a fatal failure inside the helper would otherwise end only the
    // helper and let this test go on.
    ASSERT_NO_FATAL_FAILURE(ExpectCachedCall("m3", m3, {1, 2, 3}));
}
