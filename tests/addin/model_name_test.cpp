// Which model names the cache accepts.
#include <gtest/gtest.h>

#include <string>

#include "addin/model_name.h"
#include "addin/trace_flag.h"
#include "excel/counted_string.h"
#include "tests/support/log_capture.h"

namespace {

int Check(const std::string& chars) {
    return CheckValid(PStrFromString(chars).data());
}

TEST(CheckValid, AcceptsShortPlainNamesOnly) {
    LogCapture log;
    const struct {
        std::string name;
        int result;
    } cases[] = {
        {"abcdefgh", 0},
        {"abcdefghi", -1},
        {std::string(255, 'a'), -1},
        {"a", 0},
        {"a.b", -1},
        {"a b", -1},
        {"a:b", -1},
        {"a\\b", -1},
        {"..", -1},
        {"a/b", 0},
        {"a_b", 0},
        {"x-1+(2)", 0},
        {"", -1}, // would be cached with the length that marks a free slot
        // Names Windows opens as devices, whole or between slashes, in any case.
        {"CON", -1},
        {"con", -1},
        {"nUl", -1},
        {"PRN", -1},
        {"aux", -1},
        {"CONIN$", -1},
        {"conout$", -1},
        {"COM1", -1},
        {"com9", -1},
        {"LPT1", -1},
        {"lpt9", -1},
        {"a/con/b", -1},
        {"nul/x", -1},
        {"x/Com3", -1},
        {"x/", 0},
        {"COM0", 0},
        {"LPT", 0},
        {"CONX", 0},
        {"xcon", 0},
        {"COM10", 0},
        {"conin", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Check(c.name), c.result) << "<" << c.name << ">";
}

TEST(CheckValid, TracesTheCopyBeforeDecidingButNotAnOverlongName) {
    LogCapture log;
    iTrace = 1;
    Check("");
    Check("a.b");
    Check("a\0b"); // the copy ends at the NUL
    Check("abcdefghi");
    iTrace = 0;
    Check("quiet");
    EXPECT_EQ(log.Read(), "CheckValid <> len=0\n"
                          "CheckValid <a.b> len=3\n"
                          "CheckValid <a> len=1\n");
}

// A repeated name is not checked again (the verdict depends on its bytes only), but every
// other name is, and with tracing on each call still writes its line.
TEST(CheckValid, RepeatedNamesKeepTheirVerdictsAndTheirTraceLines) {
    LogCapture log;
    const struct {
        std::string name;
        int result;
    } sequence[] = {
        {"abc", 0},  {"abc", 0},  {"abd", 0}, {"ab", 0},   {"abc", 0}, {"COQ", 0},
        {"CON", -1}, {"CON", -1}, {"COQ", 0}, {"a.c", -1}, {"abc", 0}, {"abc.", -1},
    };
    for (const auto& step : sequence)
        EXPECT_EQ(Check(step.name), step.result) << "<" << step.name << ">";
    iTrace = 1;
    Check("abc");
    Check("abc");
    iTrace = 0;
    EXPECT_EQ(log.Read(), "CheckValid <abc> len=3\n"
                          "CheckValid <abc> len=3\n");
}

} // namespace
