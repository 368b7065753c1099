// How a VORBIX.ini reads: sections, keys, comments, quotes, line ends and byte-order marks.
#include <gtest/gtest.h>

#include <string>

#include "addin/addin_settings.h"

namespace {

// Runs a table of INI texts through ParseSettings and compares both keys of the result with each
// row, then, outside Windows, puts path values to ModelDirProblem and LogFileProblem. Reading and
// judging are separate steps: the parser hands a value over as written, even an empty one, and the
// path checks decide whether it will do. A path check answers null when it has no objection.
struct ParseCase {
    const char* what;
    std::string text;
    // Presence is kept apart from the value: "ModelDir=" gives true with an empty text, while a
    // missing key gives false with an empty text.
    bool hasModelDir;
    std::string modelDir;
    bool hasLogFile;
    std::string logFile;
};

const ParseCase kParseCases[] = {
    {"plain", "[vorbix]\nModelDir=/m/\nLogFile=/l.log\n", true, "/m/", true, "/l.log"},
    {"any letter case, blanks", "  [ VORBIX ]  \r\n  modeldir  =  /m/  \r\n", true, "/m/", false,
     ""},
    {"CR alone ends a line", "[vorbix]\rModelDir=/m/\rLogFile=/l\r", true, "/m/", true, "/l"},
    {"no line end at the end", "[vorbix]\nLogFile=/l", false, "", true, "/l"},
    {"quotes go", "[vorbix]\nModelDir=\"/a b/\"\n", true, "/a b/", false, ""},
    {"a lone quote stays", "[vorbix]\nModelDir=\"/a\n", true, "\"/a", false, ""},
    {"the first occurrence counts", "[vorbix]\nModelDir=/1/\nModelDir=/2/\n", true, "/1/", false,
     ""},
    {"comments", "[vorbix]\n;ModelDir=/1/\n# LogFile=/x\nModelDir=/2/ ; not a comment\n", true,
     "/2/ ; not a comment", false, ""},
    {"other sections", "[other]\nModelDir=/1/\n[vorbix]\nLogFile=/l\n[more]\nModelDir=/3/\n", false,
     "", true, "/l"},
    {"keys before any section", "ModelDir=/1/\n", false, "", false, ""},
    {"an empty value is there", "[vorbix]\nModelDir=\n", true, "", false, ""},
    {"lines without =", "[vorbix]\nModelDir\n=/x\nLogFile = /l\n", false, "", true, "/l"},
    {"an equals sign in the value", "[vorbix]\nModelDir=/a=b/\n", true, "/a=b/", false, ""},
    {"UTF-8 byte-order mark", "\xEF\xBB\xBF[vorbix]\nModelDir=/m/\n", true, "/m/", false, ""},
    {"an unclosed section header", "[vorbix\nModelDir=/m/\n", false, "", false, ""},
    {"empty", "", false, "", false, ""},
};

} // namespace

TEST(AddinSettings, ParseReadsTheVorbixSection) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.what);
        const SettingsFile file = ParseSettings(c.text);
        EXPECT_EQ(file.problem, "");
        EXPECT_EQ(file.hasModelDir, c.hasModelDir);
        EXPECT_EQ(file.modelDir, c.modelDir);
        EXPECT_EQ(file.hasLogFile, c.hasLogFile);
        EXPECT_EQ(file.logFile, c.logFile);
    }
    // The mark is dropped from the text but remembered in this flag, so both outcomes need a check
    // of their own.
    EXPECT_TRUE(ParseSettings("\xEF\xBB\xBF[vorbix]").utf8);
    EXPECT_FALSE(ParseSettings("[vorbix]").utf8);
    // The explicit length of 4 keeps the NUL in the text; without it the literal would end there.
    // Texts that begin with either UTF-16 byte-order mark must come back with a problem.
    EXPECT_NE(ParseSettings(std::string("\xFF\xFE[\0", 4)).problem, "");
    EXPECT_NE(ParseSettings(std::string("\xFE\xFF\0[", 4)).problem, "");
}

// The native rules (full paths start with "/"); the Windows ones are tested through the add-in.
#ifndef _WIN32
TEST(AddinSettings, PathValuesFollowTheRules) {
    struct Case {
        std::string value;
        bool valid;
    } cases[] = {
        {"/tmp/", true},
        {"/tmp", true},
        {"/", true},
        {"tmp/", false},
        {"", false},
        {"/tmp//", false},
        {"/tmp/./", false},
        {"/tmp/../tmp/", false},
        {"/tmp/\x01/", false},
        {"/no-such-folder-of-vorbix/", false},
        {"/" + std::string(kMaxSettingPath, 'x'), false},
    };
    for (const Case& c : cases) {
        // The last value is one character longer than kMaxSettingPath, so the trace shows just the
        // first 80.
        SCOPED_TRACE(c.value.substr(0, 80));
        EXPECT_EQ(ModelDirProblem(c.value, false) == nullptr, c.valid);
    }
    // The test does not create this file; only its folder, /tmp, has to be there.
    EXPECT_EQ(LogFileProblem("/tmp/vorbix-test.log", false), nullptr);
    EXPECT_NE(LogFileProblem("/tmp/", false), nullptr);
    EXPECT_NE(LogFileProblem("/tmp", false), nullptr) << "an existing folder";
    EXPECT_NE(LogFileProblem("/no-such-folder-of-vorbix/x.log", false), nullptr);
    EXPECT_NE(ModelDirProblem("/tmp/\xC3\xA9/", true), nullptr);
}
#endif
