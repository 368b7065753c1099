// The trace log: exact text, appending, removal, and messages longer than its buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/log_capture.h"
#include "trace/log.h"
#include "trace/paths.h"

namespace {

TEST(TraceLog, AppendsMessagesExactlyAsFormatted) {
    LogCapture log;
    LogMsg("Start import params\n");
    LogMsg("no line end");
    // LogMsg adds no line end of its own, so this text continues the line begun by the message
    // before.
    LogMsg(" then %d %s %lx %f\n", -7, "text", 0x88f7UL, 0.5);
    EXPECT_EQ(log.Read(), "Start import params\nno line end then -7 text 88f7 0.500000\n");
}

TEST(TraceLog, RemovalEmptiesTheLogAndTheNextMessageCreatesIt) {
    LogCapture log;
    LogMsg("before\n");
    RemoveLogFile();
    RemoveLogFile(); // removing a missing file is no error
    LogMsg("after\n");
    EXPECT_EQ(log.Read(), "after\n");
}

TEST(TraceLog, LargestNumberInFixedNotationFits) {
    LogCapture log;
    LogMsg("iarg=%d NetIn=%d val=%f %f\n", 27, 27, -1.7976931348623157e308, 0.0);
    char expected[1024];
    std::snprintf(expected, sizeof expected, "iarg=%d NetIn=%d val=%f %f\n", 27, 27,
                  -1.7976931348623157e308, 0.0);
    // The parts are the text up to "val=", the minus sign, 309 integer digits, the point with six
    // decimals, and " 0.000000" with its line end: 348 characters, within the 511 that a message
    // can hold.
    EXPECT_EQ(std::string(expected).size(), 21u + 1 + 309 + 7 + 10);
    EXPECT_EQ(log.Read(), expected);
}

TEST(TraceLog, OverlongMessageIsCutAtTheBufferNotOverflowed) {
    LogCapture log;
    std::string big(2000, 'x');
    LogMsg("%s%s\n", big.c_str(), big.c_str());
    // Of 4001 formatted characters the first 511 are kept; the line end falls in the part cut off.
    EXPECT_EQ(log.Read(), std::string(511, 'x'));
}

#ifndef _WIN32
TEST(TraceLog, UnwritableLogIsSkippedAndTheCallerCarriesOn) {
    LogCapture log;
    SetLogFilePath("/nonexistent-directory/vorbix.log");
    LogMsg("lost %d\n", 1);
    SetLogFilePath(nullptr); // log off: messages go nowhere, without error
    LogMsg("also lost\n");
    // Nothing can be read back here, so getting this far without a crash is the whole check.
    SUCCEED();
}
#endif

} // namespace
