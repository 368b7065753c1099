// Splitting an ENN file into tokens: separators, line ends, Ctrl-Z, end of file and length.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "import/load_failure.h"
#include "import/load_net.h"
#include "import/token_stream.h"
#include "tests/support/temp_files.h"
#include "tests/support/token_file.h"

namespace {

// Every token up to end of file, with the result of each read.
std::vector<std::string> Tokens(const std::string& bytes, std::vector<int>* results = nullptr) {
    TokenFile file(bytes);
    std::vector<std::string> tokens;
    char buffer[kTokenBufferBytes];
    for (;;) {
        TokenEnd end = ReadNextToken(file.stream.get(), buffer, sizeof buffer);
        // Stop on kNone and not on the first end of file, because the last token can arrive
        // together with the end and must still be stored.
        if (end == TokenEnd::kNone)
            break;
        tokens.push_back(buffer);
        // The results use ReadToken's codes: 0 for a token ended by a separator, -1 for one ended
        // by the end of the file.
        if (results)
            results->push_back(end == TokenEnd::kSeparator ? 0 : -1);
    }
    return tokens;
}

const std::vector<std::string> kAbc = {"a", "b", "c"};

} // namespace

TEST(TokenReader, EveryByteFromZeroTo32SeparatesTokens) {
    for (int byte = 0; byte <= 32; ++byte) {
        if (byte == 0x1A)
            continue; // Ctrl-Z ends the file instead
        // The doubled byte shows that a run of separators gives no empty token. Appending single
        // chars keeps the zero byte, which a C string would end at.
        std::string bytes = std::string("a") + static_cast<char>(byte) + "b" +
                            static_cast<char>(byte) + static_cast<char>(byte) + "c ";
        EXPECT_EQ(Tokens(bytes), kAbc) << "separator byte " << byte;
    }
}

TEST(TokenReader, LineEndsOfEveryFormSplitAlike) {
    for (const char* bytes : {"a\r\nb\r\nc\r\n", "a\nb\nc\n", "a\rb\rc\r", "a\t b  \n\n\r\nc "})
        EXPECT_EQ(Tokens(bytes), kAbc);
}

TEST(TokenReader, BytesAbove127BelongToTokens) {
    // These bytes are negative where char is signed, so a plain "<= 32" test would take them for
    // separators, and 0xff could be mistaken for EOF.
    std::string name = "M\xfcller\xa0\xff";
    EXPECT_EQ(Tokens("x " + name + " y\n"), (std::vector<std::string>{"x", name, "y"}));
}

TEST(TokenReader, CtrlZEndsTheFile) {
    std::vector<int> results;
    EXPECT_EQ(Tokens("1.5\x1a 2.5\n", &results), std::vector<std::string>{"1.5"});
    EXPECT_EQ(results, std::vector<int>{-1}) << "Ctrl-Z right behind a token ends it at EOF";
    // The literal is split because "\x1a2" would be read as one longer hex escape.
    EXPECT_EQ(Tokens("1.5 \x1a"
                     "2.5\n"),
              std::vector<std::string>{"1.5"});
}

TEST(TokenReader, LastTokenWithoutSeparatorIsCompleteAndReportsEndOfFile) {
    TokenFile file("first last");
    char buffer[kTokenBufferBytes];
    EXPECT_EQ(ReadToken(file.stream.get(), buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "first");
    // -1 alone does not mean that no token was read. The exhausted flag tells the two apart: it is
    // still false here and becomes true on the next read.
    EXPECT_EQ(ReadToken(file.stream.get(), buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "last");
    EXPECT_FALSE(file.stream->exhausted);
    EXPECT_EQ(ReadToken(file.stream.get(), buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "last") << "a read that finds no token leaves the buffer as it was";
    EXPECT_TRUE(file.stream->exhausted);
}

TEST(TokenReader, EmptyOrBlankFileLeavesTheBufferUntouched) {
    // The length 6 is given because the zero byte would otherwise end the string early.
    for (const std::string& bytes : {std::string(), std::string(" \r\n\t\0 ", 6)}) {
        TokenFile file(bytes);
        char buffer[kTokenBufferBytes] = "earlier";
        EXPECT_EQ(ReadToken(file.stream.get(), buffer, sizeof buffer), -1);
        EXPECT_STREQ(buffer, "earlier");
    }
}

TEST(TokenReader, TokensAcrossChunkBoundariesStayWhole) {
    // Three bytes are left in the first chunk, so "str" falls there and "addling" in the next.
    std::string bytes(kStreamChunkBytes - 3, ' ');
    bytes += "straddling next\n";
    EXPECT_EQ(Tokens(bytes), (std::vector<std::string>{"straddling", "next"}));
}

TEST(TokenReader, SmallBufferKeepsTheTokenStartAndConsumesTheRest) {
    TokenFile file("abcdefghijkl next");
    // Nine bytes hold eight characters and the terminating zero. "ijkl" is read and dropped, so
    // the next read starts at "next". The 12-byte token is below the length limit, hence no
    // failure.
    char name[9];
    EXPECT_EQ(ReadToken(file.stream.get(), name, sizeof name), 0);
    EXPECT_STREQ(name, "abcdefgh");
    EXPECT_FALSE(file.stream->failed);
    char buffer[kTokenBufferBytes];
    EXPECT_EQ(ReadToken(file.stream.get(), buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "next");
}

TEST(TokenReader, TokenLongerThanTheLimitFailsWithItsPosition) {
    // The reason is kept outside the stream, so one left by an earlier test is cleared first.
    ClearLoadFailure();
    std::string longest(kMaxTokenLength, 'x');
    TokenFile file("a\r\nb " + longest + "\r\n" + longest + "y z");
    char buffer[kTokenBufferBytes];
    for (int i = 0; i < 3; ++i)
        ReadToken(file.stream.get(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), longest);
    EXPECT_FALSE(file.stream->failed) << "a token of exactly the limit is fine";
    ReadToken(file.stream.get(), buffer, sizeof buffer);
    EXPECT_TRUE(file.stream->failed);
    EXPECT_EQ(std::string(buffer), longest) << "cut to the buffer, never beyond it";
    EXPECT_EQ(std::string(LoadFailureReason()),
              "token of 1024 bytes, longer than the 1023 allowed (line 3, token 4)");
}

TEST(TokenReader, LinesAreCountedForEveryLineEndForm) {
    for (const char* bytes : {"a\r\nb\r\n\r\nbad", "a\nb\n\nbad", "a\rb\r\rbad"}) {
        TokenFile file(bytes);
        char buffer[kTokenBufferBytes];
        // The loop ends on the read that returns "bad", since no separator follows it, so that
        // token is included in the count of 3.
        while (ReadToken(file.stream.get(), buffer, sizeof buffer) == 0) {
        }
        EXPECT_EQ(file.stream->tokenLine, 4) << bytes;
        EXPECT_EQ(file.stream->tokenCount, 3);
    }
}

TEST(TokenReader, MissingFileDoesNotOpen) {
    std::unique_ptr<TokenStream> stream(new TokenStream);
    EXPECT_FALSE(OpenTokenStream(stream.get(), (MakeTempDir("token") + "absent.enn").c_str()));
    // Closing must also accept a stream whose open failed.
    CloseTokenStream(stream.get());
}
