// The thread-safe functions of the 2007+ interface called as Excel's calculation threads call
// them: from threads other than the main one, several at once, each with whatever floating-point
// state its thread has. Natively in-process; on Windows through the real VORBIX64.xll.
#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "host/oper12_convert.h"
#include "tests/host/host_fixture.h"
#include "tests/support/bits.h"

namespace {

class ThreadSafeCalls : public AddinTest {
  protected:
    void SetUp() override {
        AddinTest::SetUp();
        if (!AddinOffersExcel12())
            GTEST_SKIP() << "VORBIX32.xll has no thread-safe functions";
    }
    AddinInterface Interface() const override { return AddinInterface::kExcel12; }
};

#if defined(__x86_64__) || defined(__i386__)
// Round toward minus infinity, flush-to-zero and denormals-are-zero, exceptions masked.
constexpr unsigned kOddMxcsr = 0x1F80 | 0x2000 | 0x8000 | 0x0040;
#endif

} // namespace

#if defined(__x86_64__) || defined(__i386__)
TEST_F(ThreadSafeCalls, AThreadWithAnotherFloatingPointStateGetsTheSameBits) {
    NetShape five;
    five.nin = 5;
    Reference m5 = AddModel("m5", five);
    // Inputs whose scaled values land on float roundings and near denormals.
    const std::vector<std::vector<double>> inputs = {{1, 2, 3, 4, 5},
                                                     {0.1, -0.2, 0.3, 1e-39, -1e-41},
                                                     {1e-310, 3.3, -7.77, 1.0 / 3, 2.0 / 3},
                                                     {123.456, -0.001, 9.99, 1e-30, 42}};
    std::vector<std::string> expected;
    for (const auto& numbers : inputs) {
        std::vector<XLOPER*> args;
        for (double n : numbers)
            args.push_back(Num(n));
        expected.push_back(Describe(CallVorbix(Text("m5"), args)));
        EXPECT_EQ(expected.back(), NumberResult(m5.Result(numbers)));
    }
    std::vector<std::string> got;
    unsigned after = 0;
    int sensitive = 0; // cases where the odd state itself changes the host's own bits
    std::thread thread([&] {
        _mm_setcsr(kOddMxcsr);
        for (size_t i = 0; i < inputs.size(); ++i) {
            std::vector<XLOPER*> args;
            for (double n : inputs[i])
                args.push_back(Num(n));
            got.push_back(Describe(CallVorbix(Text("m5"), args)));
            if (NumberResult(m5.Result(inputs[i])) != expected[i])
                ++sensitive;
        }
        after = _mm_getcsr() & ~0x3Fu;
    });
    thread.join();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(after, kOddMxcsr) << "the caller's state is given back";
    EXPECT_GT(sensitive, 0) << "the odd state changes nothing here: the test would show nothing";
}
#endif

TEST_F(ThreadSafeCalls, SeveralThreadsAtOnceKeepTheirValuesResultsAndTraceLinesApart) {
    AddModel("m3", NetShape{});
    // Loaded once before the threads: they only find it in the cache.
    ASSERT_EQ(Describe(CallVorbixm(Text("m3"), Missing(), Missing())), NumberResult(3));
    fake.SetCell(0, 0, Cell::Number(1));
    fake.SetCell(0, 1, Cell::Number(2));
    fake.SetCell(1, 0, Cell::Uncalculated());
    SetTrace(1);
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    std::vector<XLOPER*> names;
    for (int t = 0; t < kThreads; ++t)
        names.push_back(Text("no" + std::to_string(t)));
    XLOPER* m3 = Text("m3");
    XLOPER* badName = Text("a.b");
    XLOPER* cells = Range(0, 0, 0, 1);
    XLOPER* uncalculated = Range(1, 1, 0, 0);
    XLOPER* missing = Missing();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // A cached model with a range to wait for: coerced and released on this thread.
                if (Describe(CallVorbixm(m3, missing, cells)) != NumberResult(3))
                    ++wrong;
                if (CallVorbixm(m3, missing, uncalculated) != nullptr)
                    ++wrong;
                // A name of this thread's own that no file has, and a bad one.
                if (Describe(CallVorbixm(names[t], missing, missing)) != TextResult("ErrNF"))
                    ++wrong;
                if (Describe(CallVorbix(badName, {})) != TextResult("ErrBN"))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(fake.Outstanding(), 0);
    // Every Vorbixm coerces its third argument (the load before the threads too); only the
    // calculated range gives an array to release.
    EXPECT_EQ(fake.CallsOf(xlCoerce).size(), 1u + 3u * kThreads * kRounds);
    EXPECT_EQ(fake.CallsOf(xlFree).size(), 1u * kThreads * kRounds);
    // Every call's trace lines stay together: each name's check is followed by its own lines.
    const std::vector<std::string> lines = TakeLog();
    int groups = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "CheckValid <m3> len=2\n") {
            ASSERT_LT(i + 1, lines.size());
            EXPECT_EQ(lines[i + 1], "Net already loaded\n");
            ++groups;
        }
        for (int t = 0; t < kThreads; ++t) {
            const std::string name = "no" + std::to_string(t);
            if (lines[i] != "CheckValid <" + name + "> len=3\n")
                continue;
            ASSERT_LT(i + 2, lines.size());
            EXPECT_EQ(lines[i + 1], "File not found " + ModelPath(name) + "\n");
            EXPECT_EQ(lines[i + 2], "net " + ModelPath(name) + " not loaded\n");
            ++groups;
        }
    }
    EXPECT_EQ(groups, 2 * kThreads * kRounds);
}

TEST_F(ThreadSafeCalls, ResultsAreTheCallingThreadsOwnRecordsNotMarkedForXlAutoFree12) {
    Reference m3 = AddModel("m3", NetShape{});
    fake.SetCell(1, 0, Cell::Uncalculated());
    TakeDllFreeCounts();
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Num(1), Num(2), Num(3)})),
              NumberResult(m3.Result({1, 2, 3})));
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Num(1)})), TextResult("ErrPI"));
    EXPECT_EQ(Describe(CallVorbix(Text("m3"), {Err(xlerrNA), Num(1), Num(2), Num(3)})),
              ErrorResult(xlerrNA));
    EXPECT_EQ(CallVorbix(Text("m3"), {Range(1, 1, 0, 0)}), nullptr);
    EXPECT_EQ(Describe(CallVorbixm(Text("m3"), Missing(), Missing())), NumberResult(3));
    EXPECT_EQ(Describe(CallVorbixSet(Num(0), Missing(), Missing(), Missing())), TextResult(""));
    EXPECT_EQ(Describe(AddInManagerInfo(Num(1))), TextResult("Vorbix  Standalone DLL"));
    EXPECT_EQ(Describe(AutoRegister(Text("nothing"))), ErrorResult(xlerrValue));
    EXPECT_EQ(TakeDllFreeCounts().marked, 0) << "no result waits for xlAutoFree12";

    // Two threads' results are two records, each holding its own thread's value until that
    // thread calls again, whatever the other thread does meanwhile.
    const std::vector<double> rows[2] = {{1, 2, 3}, {-4, 0.5, 9}};
    OperArena arena;
    XLOPER12* args[2][29];
    for (int t = 0; t < 2; ++t) {
        args[t][0] = arena.To12(Text("m3"));
        for (int i = 0; i < 28; ++i)
            args[t][i + 1] = arena.To12(i < 3 ? Num(rows[t][i]) : Missing());
    }
    XLOPER12* records[2] = {};
    double read[2] = {};
    std::atomic<int> stage{0};
    std::thread first([&] {
        records[0] = CallVorbix12Raw(args[0]);
        stage = 1;
        while (stage.load() < 2)
            std::this_thread::yield();
        read[0] = records[0]->val.num;
    });
    std::thread second([&] {
        while (stage.load() < 1)
            std::this_thread::yield();
        records[1] = CallVorbix12Raw(args[1]);
        read[1] = records[1]->val.num;
        stage = 2;
    });
    first.join();
    second.join();
    ASSERT_NE(records[0], nullptr);
    ASSERT_NE(records[1], nullptr);
    EXPECT_NE(records[0], records[1]);
    EXPECT_TRUE(SameBits(read[0], m3.Result(rows[0])));
    EXPECT_TRUE(SameBits(read[1], m3.Result(rows[1])));
}

TEST_F(ThreadSafeCalls, WideModelNamesPassThroughTheAnsiCodePage) {
    AddModel("m3", NetShape{});
    struct Case {
        std::u16string name;
        std::string result;
    } cases[] = {
        {u"m3", NumberResult(3)},
        // No ANSI form (no best-fit stand-in either): no file the old interface could open.
        {u"m\u4E2D", TextResult("ErrBN")},
        {u"\u0394", TextResult("ErrBN")},
        // The superscript one is ANSI 0xB9: a port name, as through the old interface.
        {u"COM\u00B9", TextResult("ErrBN")},
        // The euro sign is ANSI 0x80, a name like any other: looked for as a file.
        {u"x\u20AC", TextResult("ErrNF")},
        {u"", TextResult("ErrBN")},
        {std::u16string(300, u'x'), TextResult("ErrBN")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(Describe(CallVorbixmWide(c.name)), c.result);
    }
}

// A thread remembers the last name that passed by its wide characters; every other name, one
// that differs in a single character, in length or only by being empty, gets its own verdict,
// and a name without an ANSI form is refused however often it comes.
TEST_F(ThreadSafeCalls, EachNameAfterAnAcceptedOneGetsItsOwnVerdict) {
    NetShape two;
    two.nin = 2;
    Reference m3 = AddModel("m3", two);
    const std::vector<double> inputs = {0.25, -1.5};
    const std::string number = NumberResult(m3.Result(inputs));
    const std::string errBN = TextResult("ErrBN");
    const std::string errNF = TextResult("ErrNF");
    struct Case {
        std::u16string name;
        std::string result;
    } cases[] = {
        {u"m3", number}, {u"m3", number},     {u"", errBN},        {u"m3", number}, {u"m.", errBN},
        {u"m3", number}, {u"m4", errNF},      {u"m3", number},     {u"m3x", errNF}, {u"m", errNF},
        {u"m3", number}, {u"m\u4E2D", errBN}, {u"m\u4E2D", errBN}, {u"m3", number}, {u"con", errBN},
        {u"con", errBN}, {u"x\u20AC", errNF}, {u"x\u20AC", errNF}, {u"m3", number}, {u"m3", number},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Describe(CallVorbixWide(cases[i].name, inputs)), cases[i].result);
    }
    // With tracing on, a name the thread has just accepted is checked again for its line.
    SetTrace(1);
    TakeLog();
    EXPECT_EQ(Describe(CallVorbixWide(u"m3", inputs)), number);
    const std::vector<std::string> lines = TakeLog();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "CheckValid <m3> len=2\n");
}

TEST_F(ThreadSafeCalls, VorbixInfoFromSeveralThreadsAtOnce) {
    AddModel("m3", NetShape{});
    OperArena arena;
    XLOPER12* name = arena.To12(Text("m3"));
    const ArrayResult alone = CallVorbixInfo12(name);
    ASSERT_TRUE(alone.array);
    std::atomic<int> differing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                const ArrayResult table = CallVorbixInfo12(name);
                bool same = table.array && table.rows == alone.rows &&
                            table.cells.size() == alone.cells.size();
                for (size_t i = 0; same && i < table.cells.size(); ++i)
                    same = table.cells[i].type == alone.cells[i].type &&
                           table.cells[i].text == alone.cells[i].text &&
                           SameBits(table.cells[i].num, alone.cells[i].num);
                if (!same)
                    ++differing;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(differing.load(), 0);
    const DllFreeCounts counts = TakeDllFreeCounts();
    EXPECT_EQ(counts.marked, 801);
    EXPECT_EQ(counts.freed, 801);
}
