// The trace switch VorbixSet and the network-load function Vorbixm.
#include <cmath>
#include <cstring>
#include <limits>

#include "addin/cache/cache_flavour.h"
#include "tests/host/host_fixture.h"

// Gives each test a loaded add-in, one cell holding a number at (0, 0), one not yet calculated at
// (1, 0), and a three-input model file m3 that the add-in itself has not read yet.
class SmallFunctions : public AddinInterfaceTest {
  protected:
    void SetUp() override {
        AddinInterfaceTest::SetUp();
        fake.SetCell(0, 0, Cell::Number(1));
        fake.SetCell(1, 0, Cell::Uncalculated());
        m3 = AddModel("m3", NetShape{});
    }
    // Is tracing on? A cached Vorbixm call writes its CheckValid line only then.
    bool TracingOn() {
        // The answer comes from the log being non-empty, so m3 must already be cached: a load
        // writes lines of its own. Taking the log also throws away whatever a test has not read
        // yet.
        CallVorbixm(Text("m3"), Missing(), Missing());
        return !log.Take().empty();
    }
    Reference m3;
};
VORBIX_FOR_EACH_INTERFACE(SmallFunctions);

// The number is cut towards zero to a 64-bit integer, and the low 32 bits of that become the flag.
// For 4294967297 (2^32 + 1) the low half is 1; for 2147483648 it is the sign bit alone, so the
// flag is -2147483648. NaN, the infinities and values outside the 64-bit range give 0.
TEST_P(SmallFunctions, VorbixSetConvertsNumbersByTruncationToThirtyTwoBits) {
    // Puts m3 in the cache and drops its load lines, so that TracingOn below sees only what
    // tracing itself writes.
    CallVorbixm(Text("m3"), Missing(), Missing());
    log.Take();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int flag;
    } cases[] = {
        {1, 1},
        {0, 0},
        {-0.0, 0},
        {1.9, 1},
        {-0.5, 0},
        {-1.5, -1},
        {0.9, 0},
        {-0.9, 0},
        {2.5, 2},
        {-1, -1},
        {2147483647.0, 2147483647},
        {2147483648.0, -2147483648LL},
        {4294967295.0, -1},
        {4294967296.0, 0},
        {4294967297.0, 1},
        {-4294967297.0, -1},
        {9007199254740993.0, 0},        // 2^53 + 1 is not a double: 2^53, whose low half is 0
        {9223372036854774784.0, -1024}, // 2^63 - 1024, the largest double below 2^63
        {-9223372036854775808.0, 0},    // -2^63 is still in range
        {-9223372036854774784.0, 1024},
        {9223372036854775808.0, 0}, // 2^63 is not
        {1e30, 0},
        {-1e30, 0},
        {1e300, 0},
        {-1e300, 0},
        {inf, 0},
        {-inf, 0},
        {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Describe(CallVorbixSet(Num(c.value), Missing(), Missing(), Missing())),
                  TextResult(""));
        // Read before TracingOn, which empties the log. The line appears for flag 0 as well, so
        // switching off is also logged.
        EXPECT_EQ(TakeLog(),
                  std::vector<std::string>{"Trace set " + std::to_string(c.flag) + "\n"});
        // Every nonzero flag turns tracing on, negative ones included. The flag decides, not the
        // number passed: 0.9 and 4294967296 both leave it off.
        EXPECT_EQ(TracingOn(), c.flag != 0);
    }
}

TEST_P(SmallFunctions, VorbixSetIgnoresEverythingButANumber) {
    SetTrace(1);
    // Several of these would read as zero if they were converted, such as the text "0", the
    // logical false and the integer 0. Tracing staying on shows that they are not.
    for (XLOPER* arg : {Range(0, 0, 0, 0), Text("0"), Bool(false), Missing(), Int(0), Nil(),
                        Err(xlerrNA), static_cast<XLOPER*>(nullptr)}) {
        SCOPED_TRACE(Describe(arg));
        fake.calls.clear();
        // The zeros in the other positions are real numbers, so they would switch tracing off if
        // one of them were taken for the flag.
        XLOPER* result = CallVorbixSet(arg, Num(0), Num(0), Num(0));
        EXPECT_EQ(Describe(result), TextResult(""));
        EXPECT_TRUE(fake.calls.empty()) << "VorbixSet asks Excel for nothing";
        EXPECT_EQ(log.Take(), "");
        EXPECT_TRUE(TracingOn());
    }
    // Null pointers in every position: Excel never passes one, another caller might.
    EXPECT_EQ(Describe(CallVorbixSet(nullptr, nullptr, nullptr, nullptr)), TextResult(""));
    EXPECT_EQ(log.Take(), "");
}

TEST_P(SmallFunctions, VorbixmLoadsAndAnswersWithTheInputCount) {
    XLOPER* result = CallVorbixm(Text("m3"), Missing(), Missing());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Describe(result), NumberResult(3));
    // AddModel recorded these lines from a direct LoadNet, so equality means that Vorbixm adds
    // none of its own while tracing is off.
    EXPECT_EQ(TakeLog(), m3.loadLines);
    // Vorbix then finds the network in the cache.
    ASSERT_NO_FATAL_FAILURE(ExpectCachedCall("m3", m3, {1, 2, 3}));
    // A cached name reads no file.
    EXPECT_EQ(Describe(CallVorbixm(Text("m3"), Missing(), Missing())), NumberResult(3));
    // ExpectCachedCall left tracing on, which is why a cached call writes lines here; len=2 is the
    // length of "m3".
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"CheckValid <m3> len=2\n", "Net already loaded\n"}));
}

// The kind of value is judged first, then the form of the name, then the file. A reference is not
// followed to its cell and gives ErrPE like a number; nine characters or a dot give ErrBN; a
// well-formed name without a file gives ErrNF.
TEST_P(SmallFunctions, VorbixmAnswersLikeVorbixForBadNames) {
    struct Case {
        XLOPER* name;
        std::string result;
    } cases[] = {
        {Num(1), TextResult("ErrPE")},      {Range(0, 0, 0, 0), TextResult("ErrPE")},
        {nullptr, TextResult("ErrPE")},     {Text("abcdefghi"), TextResult("ErrBN")},
        {Text("a.b"), TextResult("ErrBN")}, {Text("gone"), TextResult("ErrNF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.name));
        EXPECT_EQ(Describe(CallVorbixm(c.name, Num(1), Missing())), c.result);
    }
    EXPECT_EQ(Describe(CallVorbixm(nullptr, nullptr, nullptr)), TextResult("ErrPE"));
}

TEST_P(SmallFunctions, VorbixmCoercesItsThirdArgumentFirst) {
    // Not yet calculated: null whatever the name, nothing left outstanding.
    EXPECT_EQ(CallVorbixm(Text("a.b"), Missing(), Range(1, 1, 0, 0)), nullptr);
    EXPECT_EQ(fake.Outstanding(), 0);
    fake.SetCell(1, 0, Cell::Number(2));
    EXPECT_EQ(Describe(CallVorbixm(Text("a.b"), Missing(), Range(1, 1, 0, 0))),
              TextResult("ErrBN"));
    // A coerced value is released at once, unread; a failed coercion releases nothing.
    fake.calls.clear();
    // The name is already unusable here, yet the coercion and its release still take place.
    EXPECT_EQ(Describe(CallVorbixm(Num(5), Missing(), Range(0, 0, 0, 0))), TextResult("ErrPE"));
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0].function, xlCoerce);
    EXPECT_EQ(fake.calls[0].args.at(1).w, xltypeMulti);
    EXPECT_EQ(fake.calls[1].function, xlFree);
    fake.calls.clear();
    fake.coerceFailure = xlretFailed;
    // Unlike an uncalculated cell, a coercion that fails outright does not stop the call: m3 is
    // loaded and its input count returned.
    EXPECT_EQ(Describe(CallVorbixm(Text("m3"), Missing(), Range(0, 0, 0, 0))), NumberResult(3));
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].function, xlCoerce);
}

TEST_P(SmallFunctions, VorbixmWithANewNameReplacesTheCachedNetwork) {
    if constexpr (kThreadedCache)
        GTEST_SKIP() << "VORBIX64 keeps 16 networks: VorbixmWithANewNameTakesAFreeSlot";
    NetShape two;
    two.nin = 2;
    Reference m2 = AddModel("m2", two);
    CallVorbixm(Text("m3"), Missing(), Missing());
    log.Take();
    EXPECT_EQ(Describe(CallVorbixm(Text("m2"), Missing(), Missing())), NumberResult(2));
    // The order matters: the new network is loaded in full before the old one is destroyed.
    EXPECT_EQ(TakeLog(), Join({m2.loadLines, m3.destroyLines}));
}

TEST_P(SmallFunctions, VorbixmWithANewNameTakesAFreeSlot) {
    if constexpr (!kThreadedCache)
        GTEST_SKIP() << "VORBIX32 keeps one network: VorbixmWithANewNameReplacesTheCachedNetwork";
    NetShape two;
    two.nin = 2;
    Reference m2 = AddModel("m2", two);
    CallVorbixm(Text("m3"), Missing(), Missing());
    log.Take();
    EXPECT_EQ(Describe(CallVorbixm(Text("m2"), Missing(), Missing())), NumberResult(2));
    // No destroy lines of m3 follow, so it was not pushed out.
    EXPECT_EQ(TakeLog(), m2.loadLines);
    // Both stay: neither name reads its file again.
    EXPECT_EQ(Describe(CallVorbixm(Text("m3"), Missing(), Missing())), NumberResult(3));
    EXPECT_EQ(Describe(CallVorbixm(Text("m2"), Missing(), Missing())), NumberResult(2));
    // Tracing is off, so cached calls write nothing and a load by either call would show up here.
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}
