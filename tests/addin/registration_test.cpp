// The registration table, the attach handling and the greeting's text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "addin/entry_points.h"
#include "addin/greeting.h"
#include "addin/net_cache.h"
#include "addin/reg_table.h"
#include "addin/trace_flag.h"
#include "excel/counted_string.h"
#include "excel/oper_pool.h"
#include "tests/support/log_capture.h"

namespace {

TEST(RegTable, AttachGivesEveryTextItsLength) {
    LogCapture log;
    for (auto& row : RegTable) {
        for (unsigned char* text : row)
            text[0] = 0xEE;
    }
    LibraryAttach();
    EXPECT_EQ(RegTable[0][kRegProcedure][0], 6);
    EXPECT_EQ(RegTable[0][kRegTypeText][0], 30);
    EXPECT_EQ(RegTable[0][kRegShortcut][0], 0);
    for (auto& row : RegTable) {
        for (unsigned char* text : row) {
            EXPECT_EQ(text[0], std::strlen(reinterpret_cast<char*>(text + 1)));
        }
    }
    EXPECT_EQ(PStrToString(RegTable[0][kRegArgumentHelp]),
              "ModelName,input1,input2,... ENN file + upto 28 neural inputs .");
    EXPECT_EQ(PStrToString(RegTable[2][kRegFunctionHelp]), "retrieves neural outputs");
}

TEST(RegTable, EqualTextsShareOneStorage) {
    for (auto& row : RegTable)
        EXPECT_EQ(row[kRegProcedure], row[kRegFunctionText]);
    for (int column : {kRegArgumentText, kRegCategory, kRegArgumentHelp}) {
        EXPECT_EQ(RegTable[1][column], RegTable[2][column]);
    }
    for (auto& row : RegTable) {
        EXPECT_EQ(row[kRegMacroType], RegTable[0][kRegMacroType]);
        EXPECT_EQ(row[kRegShortcut], RegTable[0][kRegShortcut]);
        EXPECT_EQ(row[kRegHelpTopic], RegTable[0][kRegShortcut]);
    }
}

TEST(LibraryAttach, StartsFromTheStateOfAFreshlyLoadedLibrary) {
    LogCapture log;
    ASSERT_NE(OperPoolAlloc(100), nullptr);
    iTrace = 5;
    LibraryAttach();
    EXPECT_EQ(OperPoolOffset, 0);
    EXPECT_EQ(iTrace, 0);
    EXPECT_EQ(iNext, 0);
    for (const NetSlot& slot : NetCache) {
        EXPECT_EQ(slot.namelen, 0);
        EXPECT_EQ(slot.net, nullptr);
    }
}

TEST(Greeting, HasSeventyNineCharactersBehindThePlaceholder) {
    for (const char* date : {"Feb 28 1997", "Feb  8 1997"}) {
        char buffer[kGreetingBytes];
        FormatGreeting(buffer, date, "21:49:29");
        std::string expected = std::string(" Thank you for adding VORBIX32.XLL Version 1.3\n") +
                               " built on " + date + " at 21:49:29";
        EXPECT_EQ(buffer, expected);
        EXPECT_EQ(std::strlen(buffer + 1), 79u);
    }
}

TEST(Greeting, OverlongBuildTextsAreCutAtTheBuffer) {
    std::string longDate(400, 'd');
    char buffer[kGreetingBytes + 8];
    std::memset(buffer, 'G', sizeof buffer);
    FormatGreeting(buffer, longDate.c_str(), "t");
    EXPECT_EQ(std::strlen(buffer), kGreetingBytes - 1u);
    EXPECT_EQ(buffer[kGreetingBytes], 'G');
}

} // namespace
