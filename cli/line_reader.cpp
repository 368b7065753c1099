#include "cli/line_reader.h"

#include <cstring>
#include <new>

namespace {

// Reading in large blocks keeps the per-line cost to a memchr.
constexpr size_t kBufferSize = kMaxLineLength + (size_t{1} << 16);

// Moves the unread bytes to the front and reads more behind them. False at end or on error.
bool Refill(LineReader* reader) {
    if (reader->atEof)
        return false;
    size_t unread = reader->end - reader->begin;
    if (reader->begin > 0 && unread > 0) {
        std::memmove(reader->buffer.data(), reader->buffer.data() + reader->begin, unread);
    }
    reader->begin = 0;
    reader->end = unread;
    size_t room = reader->buffer.size() - reader->end;
    size_t got = std::fread(reader->buffer.data() + reader->end, 1, room, reader->stream);
    reader->end += got;
    if (got < room)
        reader->atEof = true;
    return got > 0;
}

// Whether a line of `length` bytes (its "\n" excluded) is short enough once a "\r" is dropped.
bool Fits(const char* start, size_t length) {
    if (length > 0 && start[length - 1] == '\r')
        --length;
    return length <= kMaxLineLength;
}

std::string_view TakeLine(LineReader* reader, size_t length, size_t consumed) {
    std::string_view line(reader->buffer.data() + reader->begin, length);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    reader->begin += consumed;
    reader->bytesConsumed += static_cast<long long>(consumed);
    ++reader->lineNumber;
    return line;
}

// Drops the rest of an overlong line, up to and including its line end.
void SkipRestOfLine(LineReader* reader) {
    while (true) {
        const char* start = reader->buffer.data() + reader->begin;
        size_t unread = reader->end - reader->begin;
        const void* newline = std::memchr(start, '\n', unread);
        if (newline != nullptr) {
            size_t skipped = static_cast<size_t>(static_cast<const char*>(newline) - start) + 1;
            reader->begin += skipped;
            reader->bytesConsumed += static_cast<long long>(skipped);
            return;
        }
        reader->bytesConsumed += static_cast<long long>(unread);
        reader->begin = reader->end;
        if (!Refill(reader))
            return;
    }
}

} // namespace

bool OpenLineReader(LineReader* reader, std::FILE* stream) {
    *reader = LineReader{};
    reader->stream = stream;
    try {
        reader->buffer.resize(kBufferSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

LineStatus NextLine(LineReader* reader, std::string_view* line) {
    size_t searched = 0; // bytes after begin already known to hold no line end
    while (true) {
        const char* start = reader->buffer.data() + reader->begin;
        size_t unread = reader->end - reader->begin;
        const void* newline = std::memchr(start + searched, '\n', unread - searched);
        if (newline != nullptr) {
            size_t length = static_cast<size_t>(static_cast<const char*>(newline) - start);
            if (!Fits(start, length)) {
                reader->begin += length + 1;
                reader->bytesConsumed += static_cast<long long>(length + 1);
                ++reader->lineNumber;
                return LineStatus::TooLong;
            }
            *line = TakeLine(reader, length, length + 1);
            return LineStatus::Line;
        }
        searched = unread;
        if (unread > kMaxLineLength + 1) {
            ++reader->lineNumber;
            SkipRestOfLine(reader);
            return LineStatus::TooLong;
        }
        if (!Refill(reader)) {
            if (std::ferror(reader->stream))
                return LineStatus::ReadError;
            unread = reader->end - reader->begin;
            if (unread == 0)
                return LineStatus::End;
            // The last line has no line end.
            if (!Fits(reader->buffer.data() + reader->begin, unread)) {
                reader->begin = reader->end;
                reader->bytesConsumed += static_cast<long long>(unread);
                ++reader->lineNumber;
                return LineStatus::TooLong;
            }
            *line = TakeLine(reader, unread, unread);
            return LineStatus::Line;
        }
    }
}
