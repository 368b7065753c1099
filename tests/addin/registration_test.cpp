// The registration table, the attach handling and the greeting's text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "addin/cache/net_cache.h"
#include "addin/cache/trace_flag.h"
#include "addin/functions/entry_points.h"
#include "addin/greeting.h"
#include "addin/reg_table.h"
#include "excel/counted_string.h"
#include "excel/oper_pool.h"
#include "tests/support/log_capture.h"

namespace {

// The texts of every function the old interface registers, each row in registration order.
std::vector<std::vector<unsigned char*>> OldInterfaceRows() {
    // The pointers lead into the table's own storage, not to copies, so a byte written through a
    // row returned here changes the registration text itself.
    std::vector<std::vector<unsigned char*>> rows;
    for (const RegFunction& function : RegTable) {
        if (!OffersInterface(function, RegInterface::kOld))
            continue;
        // RegTexts fills only the first `count` entries; the rest stay uninitialised and must not
        // be read.
        unsigned char* texts[kRegMaxTexts];
        const int count = RegTexts(function, RegInterface::kOld, texts);
        rows.emplace_back(texts, texts + count);
    }
    return rows;
}

TEST(RegTable, AttachGivesEveryTextItsLength) {
    LogCapture log;
    // Spoils each length byte first, so that a length left by an earlier attach cannot pass for
    // one written by the call below.
    for (auto& row : OldInterfaceRows()) {
        for (unsigned char* text : row)
            text[0] = 0xEE;
    }
    LibraryAttach();
    EXPECT_EQ(RegTable[0].procedure[0], 6);
    EXPECT_EQ(RegTable[0].typeText[0], 30);
    EXPECT_EQ(RegTable[0].shortcut[0], 0);
    for (auto& row : OldInterfaceRows()) {
        for (unsigned char* text : row) {
            // The first byte holds the length and the characters start at text + 1. A zero byte
            // ends them, which is why strlen can give the expected value.
            EXPECT_EQ(text[0], std::strlen(reinterpret_cast<char*>(text + 1)));
        }
    }
    EXPECT_EQ(PStrToString(RegTable[0].argumentHelp[0]),
              "ModelName,input1,input2,... ENN file + upto 28 neural inputs .");
    EXPECT_EQ(PStrToString(RegTable[2].functionHelp), "retrieves neural outputs");
}

TEST(RegTable, EqualTextsShareOneStorage) {
    const int oldRows = static_cast<int>(OldInterfaceRows().size());
    ASSERT_EQ(oldRows, 3);
    // These are unsigned char pointers, so EXPECT_EQ compares addresses, not characters. Indexing
    // RegTable directly relies on the old interface's three rows standing first in the table.
    for (int row = 0; row < oldRows; ++row)
        EXPECT_EQ(RegTable[row].procedure, RegTable[row].functionText);
    EXPECT_EQ(RegTable[1].argumentText, RegTable[2].argumentText);
    EXPECT_EQ(RegTable[1].category, RegTable[2].category);
    EXPECT_EQ(RegTable[1].argumentHelp[0], RegTable[2].argumentHelp[0]);
    for (int row = 0; row < oldRows; ++row) {
        EXPECT_EQ(RegTable[row].macroType, RegTable[0].macroType);
        EXPECT_EQ(RegTable[row].shortcut, RegTable[0].shortcut);
        // The help topic and the shortcut are one and the same empty text, with length byte 0
        // after attach.
        EXPECT_EQ(RegTable[row].helpTopic, RegTable[0].shortcut);
    }
}

TEST(RegTable, EveryRowGivesTheTextCountItsCallTakes) {
    // The old interface takes ten texts; the 2007+ one ten, or twelve with three argument helps.
    for (const RegFunction& function : RegTable) {
        unsigned char* texts[kRegMaxTexts];
        if (OffersInterface(function, RegInterface::kOld)) {
            EXPECT_EQ(RegTexts(function, RegInterface::kOld, texts), 10);
        }
        // Asked of every row without an OffersInterface check, unlike the old interface above.
        const int count = RegTexts(function, RegInterface::k2007, texts);
        EXPECT_TRUE(count == 10 || count == 12) << count;
        for (int k = 0; k < count; ++k)
            EXPECT_NE(texts[k], nullptr);
    }
}

TEST(LibraryAttach, StartsFromTheStateOfAFreshlyLoadedLibrary) {
    LogCapture log;
    // Uses the pool and sets the trace flag first, so that the zeros expected below must come from
    // the attach.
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
    // Both dates have 11 characters, since a one-digit day is padded with a space; the length is
    // therefore the same for either.
    for (const char* date : {"Feb 28 1997", "Feb  8 1997"}) {
        char buffer[kGreetingBytes];
        FormatGreeting(buffer, date, "21:49:29");
        std::string expected = std::string(" Thank you for adding VORBIX32.XLL Version 1.3\n") +
                               " built on " + date + " at 21:49:29";
        EXPECT_EQ(buffer, expected);
        // Skips the leading placeholder: 46 characters through the newline, 10 for " built on ",
        // 11 for the date, 4 for " at " and 8 for the time make 79.
        EXPECT_EQ(std::strlen(buffer + 1), 79u);
    }
}

TEST(Greeting, OverlongBuildTextsAreCutAtTheBuffer) {
    std::string longDate(400, 'd');
    char buffer[kGreetingBytes + 8];
    // The eight extra bytes are a guard: a write past kGreetingBytes would replace the first 'G'
    // there.
    std::memset(buffer, 'G', sizeof buffer);
    FormatGreeting(buffer, longDate.c_str(), "t");
    // A cut text fills the buffer except for its last byte, which holds the terminating zero.
    EXPECT_EQ(std::strlen(buffer), kGreetingBytes - 1u);
    EXPECT_EQ(buffer[kGreetingBytes], 'G');
}

} // namespace
