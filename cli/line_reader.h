// Reads a stream line by line through one fixed buffer, so memory does not grow with the
// number of lines. A line longer than the buffer is reported and skipped, not stored.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

enum class LineStatus { Line, TooLong, End, ReadError };

// What the first bytes of a stream say about its text.
enum class TextStart {
    Text,     // bytes to read as lines (a UTF-8 byte-order mark has been skipped)
    Utf16,    // starts with a UTF-16 byte-order mark (FF FE or FE FF)
    NulBytes, // NUL bytes in the first line or just behind it, as UTF-16 text has
};

struct LineReader {
    std::FILE* stream = nullptr;
    std::unique_ptr<char[]> buffer; // kLineBufferSize bytes, not cleared: only bytes read are used
    size_t begin = 0;               // first unread byte in buffer
    size_t end = 0;                 // one past the last byte read into buffer
    bool atEof = false;
    bool afterCR = false;        // the last line ended at a CR: an LF next completes that end
    long long bytesConsumed = 0; // bytes of the stream handed out so far, for progress
    long long lineNumber = 0;    // number of the line last returned, counted from 1
};

// The longest line (without its line end) that is handed out whole.
constexpr size_t kMaxLineLength = size_t{1} << 20;
// Bytes the reader asks the stream for at once when its buffer is empty.
constexpr size_t kLineBufferSize = kMaxLineLength + (size_t{1} << 16);

// Prepares `reader` for `stream`; false when the buffer cannot be had.
bool OpenLineReader(LineReader* reader, std::FILE* stream);

// Reads the first bytes of the stream and skips a UTF-8 byte-order mark. Called once, before
// the first NextLine. A read error is left for NextLine to report.
TextStart ReadTextStart(LineReader* reader);

// The next line, without its line end: LF, CR LF or CR alone (a CR LF split between two reads
// is still one line end). The view stays valid until the next call. TooLong skips the whole
// line (lineNumber still counts it); End and ReadError end the stream.
LineStatus NextLine(LineReader* reader, std::string_view* line);
