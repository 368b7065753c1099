// Reading an ENN file token by token. A token is a run of bytes above 32; every byte from 0 to
// 32 separates tokens, so CR LF, LF and CR line ends all read alike. A 0x1A byte (Ctrl-Z) ends
// the file, as Windows' text mode would, so both builds see the same tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "import/model_file.h"

// Longest token the import accepts; a longer one fails the load. Every token of a well-formed
// file (tags, numbers, names, 64-character titles) is far shorter.
constexpr std::size_t kMaxTokenLength = 1023;
// Buffers that take whole tokens (number readers, tag buffers) hold the longest token and NUL.
constexpr std::size_t kTokenBufferBytes = kMaxTokenLength + 1;
constexpr std::size_t kStreamChunkBytes = 64 * 1024;
// Longest run of separator bytes (blanks, line ends, control bytes) between two tokens that a
// load reads on; a longer one fails it. Layouts of any exporter use a few bytes at a time.
constexpr std::size_t kMaxSeparatorRun = 1024 * 1024;

// One open file and the read state of the load that uses it.
struct TokenStream {
    std::FILE* file;
    std::size_t pos;          // next unread byte of chunk
    std::size_t end;          // bytes of chunk that hold file data
    bool noMoreReads;         // end of file, a read error or Ctrl-Z reached: chunk is the last data
    bool exhausted;           // a read found no token at all (sticky)
    bool failed;              // a token was longer than kMaxTokenLength (sticky)
    bool pendingCR;           // the last byte was a CR, so an LF behind it ends no new line
    long line;                // line of the read position, from 1
    long tokenCount;          // tokens found so far
    long tokenLine;           // line on which the last token began
    int64_t budgetBytes;      // heap the rest of this load may still take (see load_budget.h)
    std::size_t separatorRun; // separator bytes since the last token, over earlier chunks
    OpenOutcome openOutcome;  // how the open went
    unsigned char chunk[kStreamChunkBytes];
};

// Opens path for binary reading (OpenModelFile) and resets the read state; false when it cannot
// be opened, with stream->openOutcome telling why.
bool OpenTokenStream(TokenStream* stream, const char* path);
void CloseTokenStream(TokenStream* stream);

// Test hook: called after each chunk is read from a file (null: none), so that a test can change
// the file while a load reads it.
void SetTokenReadHook(void (*hook)());

// How a token read ended.
enum class TokenEnd {
    kSeparator, // a separator ended the token (consumed)
    kEndOfFile, // end of file ended the token; the token is complete
    kNone,      // no token before end of file: the buffer is left untouched
};

// Reads the next token into buffer (capacity bytes including the NUL). A token that does not
// fit is cut to capacity - 1 bytes; one longer than kMaxTokenLength also marks the stream
// failed and notes the reason for LoadFailureReason().
TokenEnd ReadNextToken(TokenStream* stream, char* buffer, std::size_t capacity);

// The same read with the classic result: 0 when a separator ended the token, -1 at end of
// file (whether it ended the token or came before any token byte).
int ReadToken(TokenStream* stream, char* buffer, std::size_t capacity);
