// The add-in's callbacks as Excel drives them: registration, name deletion, the add-in
// manager's long name, the two alerts, and the log emptied when the library is attached.
#include <cstring>
#include <regex>

#include "tests/host/host_fixture.h"
#include "tests/support/temp_files.h"

namespace {

struct RegRow {
    const char* procedure;
    const char* typeText;
    const char* argumentText;
    const char* category;
    const char* functionHelp;
    const char* argumentHelp;
};

const RegRow kRows[] = {
    {"Vorbix", "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRR", "ModelName,input1,input2,...",
     "VORBIX32 Neural Network Add-In", "Exceutes QUIBRAN neural network",
     "ModelName,input1,input2,... ENN file + upto 28 neural inputs ."},
    {"VorbixSet", "RRRRR", "TRACE,...", "Neural Network", "Sets internal VORBIX flags",
     "Trace,... 1=on,0=off."},
    {"Vorbixm", "RRRR", "TRACE,...", "Neural Network", "retrieves neural outputs",
     "Trace,... 1=on,0=off."},
};

// Through the 2007+ interface each row has a procedure of its own and keeps references as
// references ("U"); the evaluation functions are thread-safe ("$"), VorbixSet is not.
const char* const kTypeTexts12[] = {"UUUUUUUUUUUUUUUUUUUUUUUUUUUUUU$", "UUUUU", "UUUU$"};

// Checks one xlfRegister call against a row: 11 texts, each with its exact length, made through
// the interface named.
void ExpectRegistration(const RecordedCall& call, int index, const std::string& module,
                        bool excel12) {
    const RegRow& row = kRows[index];
    ASSERT_EQ(call.args.size(), 11u);
    EXPECT_FALSE(call.wantsResult);
    EXPECT_EQ(call.excel12, excel12);
    const std::string expected[11] = {module,
                                      row.procedure + std::string(excel12 ? "12" : ""),
                                      excel12 ? kTypeTexts12[index] : row.typeText,
                                      row.procedure,
                                      row.argumentText,
                                      "1",
                                      row.category,
                                      "",
                                      "",
                                      row.functionHelp,
                                      row.argumentHelp};
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE("argument " + std::to_string(i));
        EXPECT_EQ(call.args[i].type, xltypeStr);
        EXPECT_EQ(call.args[i].text, expected[i]);
        EXPECT_EQ(call.args[i].lengthByte, static_cast<int>(expected[i].size()));
    }
}

// The functions of the 2007+ interface alone: all thirteen arguments of xlfRegister, with a help
// text for each further argument, so that the Function Wizard shows one for every argument.
struct RegRow12Only {
    const char* texts[12];
};
// VORBIX32.xll registers them as not thread-safe: its calls come from one thread.
#if defined(_WIN32) && !defined(_WIN64)
#define VORBIX_TEST_THREAD_SAFE ""
#else
#define VORBIX_TEST_THREAD_SAFE "$"
#endif
const RegRow12Only kRows12Only[] = {
    {{"VorbixRows12", "UUUU" VORBIX_TEST_THREAD_SAFE, "VorbixRows", "ModelName,rows,allOutputs",
      "1", "VORBIX32 Neural Network Add-In", "", "",
      "Scores every row of a table with a neural network: one result per row",
      "ENN file name, at most 8 characters (c:\\vorbix\\<name>.enn)",
      "A range or array of up to 1048576 rows: each row's numbers are one set of inputs",
      "TRUE: every output of each row; FALSE or left out: the first"}},
    {{"VorbixOutputs12", "UUUUUUUUUUUUUUUUUUUUUUUUUUUUUU" VORBIX_TEST_THREAD_SAFE, "VorbixOutputs",
      "ModelName,input1,input2,...", "1", "VORBIX32 Neural Network Add-In", "", "",
      "Evaluates a neural network and returns every output in one row",
      "ENN file name, at most 8 characters (c:\\vorbix\\<name>.enn)",
      "Numbers, cells, ranges or arrays: the inputs in order, up to 28", "More inputs, as input1"}},
    {{"VorbixInfo12", "UU" VORBIX_TEST_THREAD_SAFE, "VorbixInfo", "ModelName", "1",
      "VORBIX32 Neural Network Add-In", "", "",
      "Lists a neural network's inputs and outputs: names, training range, scale and offset",
      "ENN file name, at most 8 characters (c:\\vorbix\\<name>.enn)", "", ""}},
};
constexpr int kRows12OnlyCount = 3;

void ExpectRegistration12Only(const RecordedCall& call, int index, const std::string& module) {
    ASSERT_EQ(call.args.size(), 13u);
    EXPECT_FALSE(call.wantsResult);
    EXPECT_TRUE(call.excel12);
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE("argument " + std::to_string(i));
        const std::string expected = i == 0 ? module : kRows12Only[index].texts[i - 1];
        EXPECT_EQ(call.args[i].type, xltypeStr);
        EXPECT_EQ(call.args[i].text, expected);
        EXPECT_EQ(call.args[i].lengthByte, static_cast<int>(expected.size()));
    }
}

std::vector<int> FunctionNumbers(const FakeExcel& fake) {
    std::vector<int> numbers;
    for (const RecordedCall& call : fake.calls)
        numbers.push_back(call.function);
    return numbers;
}

} // namespace

using Registration = AddinInterfaceTest;
VORBIX_FOR_EACH_INTERFACE(Registration);

TEST_P(Registration, AutoOpenRegistersTheThreeFunctionsTheSameWayEachTime) {
    // VORBIX64 registers its three functions and the three array functions through the 2007+
    // interface; VORBIX32 its three through the old interface exactly as ever, then the array
    // functions through the 2007+ interface, which this host offers.
    std::vector<int> expected = {xlGetName};
    if (AddinOffersExcel12()) {
        expected.insert(expected.end(), 3 + kRows12OnlyCount, xlfRegister);
    } else {
        expected.insert(expected.end(), {xlfRegister, xlfRegister, xlfRegister, xlFree, xlGetName});
        expected.insert(expected.end(), kRows12OnlyCount, xlfRegister);
    }
    expected.push_back(xlFree);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("xlAutoOpen number " + std::to_string(round + 1));
        fake.calls.clear();
        EXPECT_EQ(AutoOpen(), 1);
        ASSERT_EQ(FunctionNumbers(fake), expected);
        EXPECT_TRUE(fake.calls[0].wantsResult);
        EXPECT_EQ(fake.calls[0].excel12, AddinOffersExcel12());
        for (int row = 0; row < 3; ++row)
            ExpectRegistration(fake.calls[1 + row], row, fake.libraryPath, AddinOffersExcel12());
        // Where the array functions' registration starts: after the module name of the old
        // interface went back and one of the 2007+ interface came (VORBIX32).
        const size_t first12Only = AddinOffersExcel12() ? 4 : 6;
        if (!AddinOffersExcel12()) {
            EXPECT_FALSE(fake.calls[4].excel12);
            EXPECT_EQ(fake.calls[4].args.at(0).text, fake.libraryPath);
            EXPECT_TRUE(fake.calls[5].excel12);
        }
        for (int row = 0; row < kRows12OnlyCount; ++row)
            ExpectRegistration12Only(fake.calls[first12Only + row], row, fake.libraryPath);
        // What is released last is the module name that the 2007+ interface's xlGetName gave.
        const RecordedCall& freed = fake.calls.back();
        EXPECT_TRUE(freed.excel12);
        EXPECT_EQ(freed.args.at(0).text, fake.libraryPath);
        EXPECT_EQ(fake.Outstanding(), 0);
    }
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

TEST_P(Registration, AutoCloseDeletesTheThreeNames) {
    EXPECT_EQ(AutoClose(), 1);
    // The names of the 2007+ interface's own three functions go too, through it.
    const size_t deleted = 3 + kRows12OnlyCount;
    ASSERT_EQ(fake.calls.size(), deleted);
    const char* names[] = {"Vorbix",     "VorbixSet",     "Vorbixm",
                           "VorbixRows", "VorbixOutputs", "VorbixInfo"};
    for (size_t i = 0; i < deleted; ++i) {
        EXPECT_EQ(fake.calls[i].excel12, i >= 3);
        EXPECT_EQ(fake.calls[i].function, xlfSetName);
        EXPECT_FALSE(fake.calls[i].wantsResult);
        ASSERT_EQ(fake.calls[i].args.size(), 1u);
        EXPECT_EQ(fake.calls[i].args[0].text, names[i]);
        EXPECT_EQ(fake.calls[i].args[0].lengthByte, static_cast<int>(std::strlen(names[i])));
    }
}

TEST_P(Registration, AutoRegisterMatchesWholeNamesWithoutRegardToCase) {
    struct Case {
        const char* name;
        int row; // -1: nothing registered
    } cases[] = {
        {"Vorbix", 0},      {"VORBIX", 0},  {"vorbixset", 1},   {"VORBIXSET", 1},
        {"vorbixSET", 1},   {"VorbixM", 2}, {"Vorbix ", -1},    {"Vorbi", -1},
        {"VorbixSetx", -1}, {"", -1},       {"xlAutoOpen", -1}, {"Vorbixn", -1},
    };
    // xlAutoRegister12 is asked for the procedures of the 2007+ interface, whose names end in 12.
    const bool excel12 = GetParam() == AddinInterface::kExcel12;
    // VorbixRows12 and VorbixOutputs12 are known to xlAutoRegister12 only.
    struct Case12 {
        const char* name;
        int row;
    } cases12[] = {{"VorbixRows12", 0},  {"VORBIXROWS12", 0}, {"vorbixoutputs12", 1},
                   {"VorbixInfo12", 2},  {"VorbixInfo", -1},  {"VorbixRows", -1},
                   {"VorbixRows123", -1}};
    for (const Case12& c : cases12) {
        SCOPED_TRACE(std::string("name <") + c.name + ">");
        fake.calls.clear();
        EXPECT_EQ(Describe(AutoRegister(Text(c.name))), ErrorResult(xlerrValue));
        if (c.row < 0 || !excel12) {
            EXPECT_TRUE(fake.calls.empty());
            continue;
        }
        const std::vector<int> expected = {xlGetName, xlfRegister, xlFree};
        ASSERT_EQ(FunctionNumbers(fake), expected);
        ExpectRegistration12Only(fake.calls[1], c.row, fake.libraryPath);
    }
    for (const Case& c : cases) {
        const std::string name = c.name + std::string(excel12 ? "12" : "");
        SCOPED_TRACE("name <" + name + ">");
        fake.calls.clear();
        EXPECT_EQ(Describe(AutoRegister(Text(name))), ErrorResult(xlerrValue));
        if (c.row < 0) {
            EXPECT_TRUE(fake.calls.empty());
            continue;
        }
        const std::vector<int> expected = {xlGetName, xlfRegister, xlFree};
        ASSERT_EQ(FunctionNumbers(fake), expected);
        ExpectRegistration(fake.calls[1], c.row, fake.libraryPath, excel12);
    }
}

TEST_P(Registration, AutoRegisterWithANonTextArgumentCallsNothing) {
    XLOPER* textWithoutCharacters = Text("Vorbix");
    textWithoutCharacters->val.str = nullptr;
    for (XLOPER* arg : {Num(1), Missing(), Nil(), Err(xlerrNA), Bool(true), Range(0, 0, 0, 0),
                        textWithoutCharacters, static_cast<XLOPER*>(nullptr)}) {
        EXPECT_EQ(Describe(AutoRegister(arg)), ErrorResult(xlerrValue));
    }
    EXPECT_TRUE(fake.calls.empty());
}

TEST_P(Registration, AddInManagerInfoGivesTheLongNameForActionOneOnly) {
    fake.SetCell(0, 0, Cell::Number(1));
    fake.SetCell(0, 1, Cell::Text("abc"));
    const std::string longName = TextResult("Vorbix  Standalone DLL");
    struct Case {
        const char* what;
        XLOPER* action;
        std::string result;
        int coerceFailure = 0; // the code every coercion fails with; 0: none fails
    } cases[] = {
        {"number 1", Num(1), longName},
        {"number 2", Num(2), ErrorResult(xlerrValue)},
        {"number 0", Num(0), ErrorResult(xlerrValue)},
        {"text 1", Text("1"), longName},
        {"a cell holding 1", Range(0, 0, 0, 0), longName},
        // The coercion fails; the 1 of the call before must not be used again.
        {"text abc", Text("abc"), ErrorResult(xlerrValue)},
        {"number 1 again", Num(1), longName},
        {"number 1, coercion failed", Num(1), ErrorResult(xlerrValue), xlretFailed},
        {"number 1, cell not calculated", Num(1), ErrorResult(xlerrValue), xlretUncalced},
        {"number 1, coercion refused", Num(1), ErrorResult(xlerrValue), xlretInvXloper},
        {"a cell holding abc", Range(0, 0, 1, 1), ErrorResult(xlerrValue)},
        {"missing", Missing(), ErrorResult(xlerrValue)},
        {"null pointer", nullptr, ErrorResult(xlerrValue)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.coerceFailure = c.coerceFailure;
        EXPECT_EQ(Describe(AddInManagerInfo(c.action)), c.result);
    }
    for (const RecordedCall& call : fake.calls) {
        EXPECT_EQ(call.function, xlCoerce);
        ASSERT_EQ(call.args.size(), 2u);
        EXPECT_EQ(call.args[1].type, xltypeInt);
        EXPECT_EQ(call.args[1].w, xltypeInt);
    }
}

TEST_P(Registration, AddAndRemoveShowTheirAlerts) {
    EXPECT_EQ(AutoAdd(), 1);
    EXPECT_EQ(AutoRemove(), 1);
    ASSERT_EQ(fake.calls.size(), 2u);
    for (const RecordedCall& call : fake.calls) {
        EXPECT_EQ(call.function, xlcAlert);
        ASSERT_EQ(call.args.size(), 2u);
        EXPECT_EQ(call.args[1].type, xltypeInt);
        EXPECT_EQ(call.args[1].w, 2);
    }
    const RecordedArg& greeting = fake.calls[0].args[0];
    EXPECT_EQ(greeting.lengthByte, 79);
    EXPECT_EQ(greeting.text.size(), 79u);
    EXPECT_TRUE(std::regex_match(greeting.text,
                                 std::regex("Thank you for adding VORBIX32\\.XLL Version 1\\.3\n"
                                            " built on [A-Z][a-z]{2} [ 0-3][0-9] [0-9]{4}"
                                            " at [0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << greeting.text;
    const RecordedArg& farewell = fake.calls[1].args[0];
    EXPECT_EQ(farewell.text, "You have just removed VORBIX32.XLL!");
    EXPECT_EQ(farewell.lengthByte, 35);
}

TEST_P(Registration, AttachRemovesTheLogOfTheLastSession) {
    SetTrace(1); // writes to the log
    CallVorbixSet(Num(1), Missing(), Missing(), Missing());
    ASSERT_FALSE(log.Read().empty());
    std::string why;
    ASSERT_TRUE(LoadAddin(&why)) << why;
    EXPECT_EQ(ReadFile(AddinLogPath()), "");
    // Tracing is off again in the new session.
    fake.calls.clear();
    EXPECT_EQ(Describe(CallVorbixm(Text("nomodel"), Missing(), Missing())), TextResult("ErrNF"));
    // Text mode: each line ends as the platform's lines do.
#ifdef _WIN32
    const std::string end = "\r\n";
#else
    const std::string end = "\n";
#endif
    EXPECT_EQ(ReadFile(AddinLogPath()), "File not found " + ModelPath("nomodel") + end + "net " +
                                            ModelPath("nomodel") + " not loaded" + end);
}

#if defined(_WIN32) && defined(__i386__)
// 32-bit only: x86-64 Excel calls on a 16-byte aligned stack, as the compiler does.
namespace {
unsigned int __stdcall EntryStackProbe(unsigned int a, unsigned int b) {
    // The frame pointer sits 4 bytes below the stack pointer at entry.
    auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return static_cast<unsigned int>((frame + 4) % 16) + (a == 11 && b == 22 ? 100 : 0);
}
} // namespace

TEST(MisalignedCall, EntersTheCalleeWithAStackThatIsNotSixteenByteAligned) {
    const uintptr_t args[] = {11, 22};
    EXPECT_EQ(vx_call_misaligned(reinterpret_cast<const void*>(&EntryStackProbe), args, 2), 104u);
}
#endif
