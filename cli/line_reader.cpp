#include "cli/line_reader.h"

#include <emmintrin.h>

#include <cstring>
#include <new>

namespace {

// Moves the unread bytes to the front and reads more behind them. False at end or on error.
bool Refill(LineReader* reader) {
    if (reader->atEof)
        return false;
    size_t unread = reader->end - reader->begin;
    if (reader->begin > 0 && unread > 0) {
        std::memmove(reader->buffer.get(), reader->buffer.get() + reader->begin, unread);
    }
    reader->begin = 0;
    reader->end = unread;
    size_t room = kLineBufferSize - reader->end;
    size_t got = std::fread(reader->buffer.get() + reader->end, 1, room, reader->stream);
    reader->end += got;
    if (got < room)
        reader->atEof = true;
    return got > 0;
}

// Index of the first CR or LF at or after `from` (which is at least begin), or end when there
// is none: both are looked for in one pass, sixteen bytes at a time, never past `end`.
size_t FindLineEnd(LineReader* reader, size_t from) {
    const char* data = reader->buffer.get();
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    size_t at = from;
    for (; reader->end - at >= 16; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const int bits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
        if (bits != 0)
            return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
    }
    for (; at < reader->end; ++at) {
        if (data[at] == '\n' || data[at] == '\r')
            return at;
    }
    return reader->end;
}

// Steps past the bytes up to the line end at `at` and past that line end; `at` is end for a
// last line without one.
void StepPast(LineReader* reader, size_t at) {
    size_t next = at < reader->end ? at + 1 : at;
    reader->afterCR = at < reader->end && reader->buffer[at] == '\r';
    reader->bytesConsumed += static_cast<long long>(next - reader->begin);
    reader->begin = next;
}

// Drops the rest of an overlong line, up to and including its line end.
void SkipRestOfLine(LineReader* reader) {
    while (true) {
        size_t at = FindLineEnd(reader, reader->begin);
        if (at < reader->end) {
            StepPast(reader, at);
            return;
        }
        StepPast(reader, reader->end);
        if (!Refill(reader))
            return;
    }
}

} // namespace

bool OpenLineReader(LineReader* reader, std::FILE* stream) {
    *reader = LineReader{};
    reader->stream = stream;
    reader->buffer.reset(new (std::nothrow) char[kLineBufferSize]);
    return reader->buffer != nullptr;
}

TextStart ReadTextStart(LineReader* reader) {
    if (reader->begin == reader->end)
        Refill(reader);
    const unsigned char* bytes =
        reinterpret_cast<const unsigned char*>(reader->buffer.get()) + reader->begin;
    size_t count = reader->end - reader->begin;
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        reader->begin += 3;
        reader->bytesConsumed += 3;
    } else if (count >= 2 &&
               ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        return TextStart::Utf16;
    }
    // UTF-16 text of plain characters has a NUL in every other byte; its line end is two bytes,
    // so the two bytes behind the first CR or LF are looked at too.
    size_t lineEnd = FindLineEnd(reader, reader->begin);
    size_t stop = reader->end - lineEnd > 3 ? lineEnd + 3 : reader->end;
    if (std::memchr(reader->buffer.get() + reader->begin, '\0', stop - reader->begin) != nullptr)
        return TextStart::NulBytes;
    return TextStart::Text;
}

LineStatus NextLine(LineReader* reader, std::string_view* line) {
    if (reader->afterCR) {
        // An LF right behind a CR belongs to the same line end, even when it comes in the
        // next read.
        reader->afterCR = false;
        if (reader->begin == reader->end)
            Refill(reader);
        if (reader->begin < reader->end && reader->buffer[reader->begin] == '\n') {
            ++reader->begin;
            ++reader->bytesConsumed;
        }
    }
    size_t searched = 0; // bytes after begin already known to hold no line end
    while (true) {
        size_t at = FindLineEnd(reader, reader->begin + searched);
        if (at == reader->end) {
            size_t unread = reader->end - reader->begin;
            if (unread > kMaxLineLength) {
                ++reader->lineNumber;
                SkipRestOfLine(reader);
                return LineStatus::TooLong;
            }
            searched = unread;
            if (Refill(reader))
                continue;
            if (std::ferror(reader->stream))
                return LineStatus::ReadError;
            if (unread == 0)
                return LineStatus::End;
            at = reader->end; // the last line has no line end
        }
        ++reader->lineNumber;
        size_t length = at - reader->begin;
        const char* start = reader->buffer.get() + reader->begin;
        StepPast(reader, at);
        if (length > kMaxLineLength)
            return LineStatus::TooLong;
        *line = std::string_view(start, length);
        return LineStatus::Line;
    }
}
