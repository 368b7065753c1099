// The tool's line reader, in-process: line ends, the byte-order mark and UTF-16 text, and a
// line end split between two reads of the buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/line_reader.h"

namespace {

// What a reader hands out for `bytes`: each line, "<too long>" for a skipped one, and
// "<error>" for a read error.
struct Reading {
    // These defaults are also what a failed setup returns, together with a recorded test failure.
    TextStart start = TextStart::Text;
    std::vector<std::string> lines;
    long long lineNumber = 0;
    long long bytesConsumed = 0;
};

// Runs the bytes through a real file and a LineReader and collects what comes out. Tests compare
// the lines, and also the two counters, which are taken after the last call.
Reading Read(const std::string& bytes) {
    Reading reading;
    std::FILE* file = std::tmpfile();
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        ADD_FAILURE() << "no temporary file";
        return reading;
    }
    // A stream opened for update needs a repositioning between writing and reading. This also
    // brings the reader back to the first byte.
    std::rewind(file);
    LineReader reader;
    if (!OpenLineReader(&reader, file)) {
        ADD_FAILURE() << "no line buffer";
        return reading;
    }
    // The start has to be examined before the first line is taken, since a byte-order mark is
    // skipped here and would otherwise be part of that line.
    reading.start = ReadTextStart(&reader);
    std::string_view line;
    for (LineStatus status; (status = NextLine(&reader, &line)) != LineStatus::End;) {
        if (status == LineStatus::ReadError) {
            reading.lines.push_back("<error>");
            // Stopping here keeps the loop finite even if the reader were to report the same error
            // again.
            break;
        }
        // The line is copied because the view is set anew by the next call, while the list must
        // outlast the reader.
        reading.lines.push_back(status == LineStatus::TooLong ? "<too long>" : std::string(line));
    }
    reading.lineNumber = reader.lineNumber;
    reading.bytesConsumed = reader.bytesConsumed;
    std::fclose(file);
    return reading;
}

using Lines = std::vector<std::string>;

TEST(LineReader, EveryLineEndEndsOneLine) {
    struct Case {
        const char* what;
        std::string bytes;
        Lines lines;
    };
    // The pairs differ in order: CR LF is one line end, but LF CR is two, with an empty line
    // between them. Text after the last line end counts as a line, whereas a final line end does
    // not open another, empty one.
    const Case cases[] = {
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"CR alone", "a\rb\r", {"a", "b"}},
        {"no final line end", "a\r\nb", {"a", "b"}},
        {"mixed", "a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        {"CR CR is an empty line", "a\r\rb", {"a", "", "b"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"CR LF LF is two line ends", "a\r\n\nb", {"a", "", "b"}},
        {"empty lines of every kind", "\r\n\n\r", {"", "", ""}},
        {"a lone CR", "\r", {""}},
        {"nothing", "", {}},
        {"CR inside a field is a line end, tab is not", "a\tb\rc", {"a\tb", "c"}},
    };
    for (const Case& c : cases) {
        Reading reading = Read(c.bytes);
        EXPECT_EQ(reading.start, TextStart::Text) << c.what;
        EXPECT_EQ(reading.lines, c.lines) << c.what;
        EXPECT_EQ(reading.lineNumber, static_cast<long long>(c.lines.size())) << c.what;
        // The count of bytes includes the line ends, so after the last line it equals the size of
        // the input.
        EXPECT_EQ(reading.bytesConsumed, static_cast<long long>(c.bytes.size())) << c.what;
    }
}

// Line ends are looked for sixteen bytes at a time: lines of every length up to three such
// blocks, each line end kind at every position in a block, one after the other.
TEST(LineReader, LineEndsAtEveryPositionOfLongerLines) {
    const char* const ends[] = {"\n", "\r\n", "\r"};
    std::string bytes;
    Lines expected;
    // Lengths 0 to 48 with three line ends each make 147 lines. As they follow each other without
    // padding, their ends fall at shifting places in the blocks.
    for (int length = 0; length <= 48; ++length) {
        for (const char* end : ends) {
            std::string line;
            for (int k = 0; k < length; ++k)
                line += static_cast<char>('a' + (length + k) % 26);
            bytes += line + end;
            expected.push_back(line);
        }
    }
    const Reading reading = Read(bytes);
    EXPECT_EQ(reading.lines, expected);
    EXPECT_EQ(reading.bytesConsumed, static_cast<long long>(bytes.size()));
}

TEST(LineReader, CrLfSplitBetweenTwoReadsIsOneLineEnd) {
    // The first read fills the whole buffer; the second line's CR is its last byte, and the LF
    // comes with the next read.
    const size_t first = kLineBufferSize / 2;
    // The 3 stands for the first line's CR LF and the second line's CR. For a buffer of 64 bytes
    // the lengths would be 32 and 29, and 32 + 2 + 29 + 1 = 64.
    const size_t second = kLineBufferSize - first - 3;
    std::string bytes = std::string(first, 'a') + "\r\n" + std::string(second, 'b') + "\r";
    // If this sum were off, the CR would not be the last byte of the buffer and the test would
    // pass without testing the split.
    ASSERT_EQ(bytes.size(), kLineBufferSize);
    bytes += "\nc\r\n";
    Reading reading = Read(bytes);
    EXPECT_EQ(reading.lines, (Lines{std::string(first, 'a'), std::string(second, 'b'), "c"}));
    // A LF taken for a line end of its own would add an empty line and make this 4.
    EXPECT_EQ(reading.lineNumber, 3);
    EXPECT_EQ(reading.bytesConsumed, static_cast<long long>(bytes.size()));
}

TEST(LineReader, OverlongLinesAreSkippedUpToTheirLineEnd) {
    // The limit counts the text without its line end: this length is still accepted, even with CR
    // LF behind it.
    const std::string longest(kMaxLineLength, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        Lines lines;
    };
    const Case cases[] = {
        {"longest line with CR LF", longest + "\r\nb", {longest, "b"}},
        {"one byte more, CR LF", longest + "y\r\nb", {"<too long>", "b"}},
        {"one byte more, CR", longest + "y\rb", {"<too long>", "b"}},
        {"far longer, CR LF", longest + longest + "\r\nb\n", {"<too long>", "b"}},
        {"far longer, CR", longest + longest + "\rb\n", {"<too long>", "b"}},
        {"far longer, at the end", longest + longest, {"<too long>"}},
    };
    for (const Case& c : cases) {
        Reading reading = Read(c.bytes);
        // The sizes are compared first, so a wrong number of lines is reported as two short
        // numbers.
        EXPECT_EQ(reading.lines.size(), c.lines.size()) << c.what;
        EXPECT_TRUE(reading.lines == c.lines) << c.what; // no megabytes in the message
        // A skipped line still counts as a line, so the numbers of the lines after it stay right.
        EXPECT_EQ(reading.lineNumber, static_cast<long long>(c.lines.size())) << c.what;
        // The bytes of skipped lines are counted too.
        EXPECT_EQ(reading.bytesConsumed, static_cast<long long>(c.bytes.size())) << c.what;
    }
}

TEST(LineReader, ByteOrderMarkIsSkippedAndUtf16IsTold) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        std::string bytes;
        TextStart start;
        Lines lines; // when the start is Text
    };
    // Texts with NUL bytes are built with an explicit length, as a C string would end at the first
    // NUL. An octal escape takes at most three digits, so \0002 is a NUL followed by the character
    // 2. A NUL right behind a leading LF still marks the file, but one on the third line does not.
    const Case cases[] = {
        {"UTF-8 byte-order mark", bom + "x\r\n1\r\n", TextStart::Text, {"x", "1"}},
        {"byte-order mark alone", bom, TextStart::Text, {}},
        {"byte-order mark and a line end", bom + "\n", TextStart::Text, {""}},
        {"byte-order mark on the second line is kept",
         "1\n" + bom + "2",
         TextStart::Text,
         {"1", bom + "2"}},
        {"two byte-order marks: the second is kept", bom + bom + "1", TextStart::Text, {bom + "1"}},
        {"part of a byte-order mark is kept", "\xEF\xBB", TextStart::Text, {"\xEF\xBB"}},
        {"UTF-16LE mark", std::string("\xFF\xFE\x31\0", 4), TextStart::Utf16, {}},
        {"UTF-16BE mark", std::string("\xFE\xFF\0\x31", 4), TextStart::Utf16, {}},
        {"UTF-16LE mark alone", "\xFF\xFE", TextStart::Utf16, {}},
        {"UTF-16LE", std::string("1\0,\0002\0\r\0\n\0", 10), TextStart::NulBytes, {}},
        {"UTF-16BE", std::string("\0001\0,\0002\0\r\0\n", 10), TextStart::NulBytes, {}},
        {"UTF-16LE, LF first", std::string("\n\0001\0", 4), TextStart::NulBytes, {}},
        {"UTF-16LE, CR LF first", std::string("\r\0\n\0001\0", 6), TextStart::NulBytes, {}},
        {"NUL after a UTF-8 byte-order mark", bom + std::string("1\0", 2), TextStart::NulBytes, {}},
        {"NUL on a later line is left to the row",
         std::string("1\n2\n\0003", 6),
         TextStart::Text,
         {"1", "2", std::string("\0003", 2)}},
    };
    for (const Case& c : cases) {
        Reading reading = Read(c.bytes);
        EXPECT_EQ(reading.start, c.start) << c.what;
        // For the other kinds of start the tool has no text to read, so whatever the reader made
        // of the bytes is not compared.
        if (c.start == TextStart::Text) {
            EXPECT_EQ(reading.lines, c.lines) << c.what;
            EXPECT_EQ(reading.bytesConsumed, static_cast<long long>(c.bytes.size())) << c.what;
        }
    }
}

} // namespace
