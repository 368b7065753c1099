// Reads a stream line by line through one fixed buffer, so memory does not grow with the
// number of lines. A line longer than the buffer is reported and skipped, not stored.
#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

enum class LineStatus { Line, TooLong, End, ReadError };

struct LineReader {
    std::FILE* stream = nullptr;
    std::vector<char> buffer;
    size_t begin = 0; // first unread byte in buffer
    size_t end = 0;   // one past the last byte read into buffer
    bool atEof = false;
    long long bytesConsumed = 0; // bytes of the stream handed out so far, for progress
    long long lineNumber = 0;    // number of the line last returned, counted from 1
};

// The longest line (without its line end) that is handed out whole.
constexpr size_t kMaxLineLength = size_t{1} << 20;

// Prepares `reader` for `stream`; false when the buffer cannot be had.
bool OpenLineReader(LineReader* reader, std::FILE* stream);

// The next line, without "\n" or "\r\n". The view stays valid until the next call. TooLong
// skips the whole line (lineNumber still counts it); End and ReadError end the stream.
LineStatus NextLine(LineReader* reader, std::string_view* line);
