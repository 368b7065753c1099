// Which model names the cache accepts.
#include <gtest/gtest.h>

#include <string>

#include "addin/cache/model_name.h"
#include "addin/cache/trace_flag.h"
#include "excel/counted_string.h"
#include "tests/support/log_capture.h"

namespace {

int Check(const std::string& chars) {
    return CheckValid(PStrFromString(chars).data());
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
