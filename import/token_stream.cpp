#include "import/token_stream.h"

#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "import/load_budget.h"
#include "import/load_failure.h"

namespace {

#ifndef _WIN32
// What a path names when it is no regular file, for the failure reason.
const char* KindOfFile(mode_t mode) {
    if (S_ISDIR(mode))
        return "directory";
    if (S_ISCHR(mode))
        return "character device";
    if (S_ISBLK(mode))
        return "block device";
    if (S_ISFIFO(mode))
        return "FIFO";
    if (S_ISSOCK(mode))
        return "socket";
    return "special file";
}

// True for a regular file; otherwise notes why the path is refused.
bool IsRegularFile(const char* path, const struct stat& info) {
    if (S_ISREG(info.st_mode))
        return true;
    NoteLoadFailure(nullptr, "cannot open %s: not a regular file (%s)", path,
                    KindOfFile(info.st_mode));
    return false;
}
#endif

// Opens a file for binary reading. The native build opens nothing but a regular file: a device
// such as /dev/zero never ends, opening a FIFO waits for a writer, and a directory opens on
// POSIX systems but not on Windows (where the add-in refuses device names before any load).
// The path is looked at before the open, so nothing else is ever opened, and the descriptor
// after it, in case the path was replaced in between.
std::FILE* OpenFile(const char* path) {
    if (path == nullptr)
        return nullptr;
#ifdef _WIN32
    return std::fopen(path, "rb");
#else
    struct stat info;
    if (stat(path, &info) == 0 && !IsRegularFile(path, info))
        return nullptr;
    // O_NONBLOCK keeps the open of a FIFO put there meanwhile from waiting; reads block again.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !IsRegularFile(path, info) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr)
        close(fd);
    return file;
#endif
}

} // namespace

bool OpenTokenStream(TokenStream* stream, const char* path) {
    stream->file = OpenFile(path);
    stream->pos = 0;
    stream->end = 0;
    stream->noMoreReads = stream->file == nullptr;
    stream->exhausted = false;
    stream->failed = false;
    stream->pendingCR = false;
    stream->line = 1;
    stream->tokenCount = 0;
    stream->tokenLine = 1;
    stream->budgetBytes = LoadBudget();
    return stream->file != nullptr;
}

void CloseTokenStream(TokenStream* stream) {
    if (stream->file != nullptr)
        std::fclose(stream->file);
    stream->file = nullptr;
    stream->noMoreReads = true;
}

namespace {

// Loads the next chunk. False when no byte is left: end of file and read errors alike.
bool Refill(TokenStream* stream) {
    stream->pos = 0;
    stream->end = 0;
    if (stream->noMoreReads)
        return false;
    std::size_t got = std::fread(stream->chunk, 1, kStreamChunkBytes, stream->file);
    if (got == 0) {
        stream->noMoreReads = true;
        return false;
    }
    // Nothing at or after a Ctrl-Z byte is ever read.
    if (const void* stop = std::memchr(stream->chunk, 0x1A, got)) {
        got = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - stream->chunk);
        stream->noMoreReads = true;
    }
    stream->end = got;
    return got > 0;
}

// Keeps the line count for failure reasons: LF, CR LF and a lone CR each end one line.
void CountSeparator(TokenStream* stream, unsigned char byte) {
    if (byte == '\n') {
        if (!stream->pendingCR)
            ++stream->line;
        stream->pendingCR = false;
    } else if (byte == '\r') {
        ++stream->line;
        stream->pendingCR = true;
    } else {
        stream->pendingCR = false;
    }
}

void FinishToken(TokenStream* stream, char* buffer, std::size_t capacity, std::size_t length) {
    if (capacity > 0)
        buffer[length < capacity ? length : capacity - 1] = '\0';
    if (length > kMaxTokenLength && !stream->failed) {
        stream->failed = true;
        NoteLoadFailure(stream, "token of %lu bytes, longer than the %lu allowed",
                        static_cast<unsigned long>(length),
                        static_cast<unsigned long>(kMaxTokenLength));
    }
}

} // namespace

TokenEnd ReadNextToken(TokenStream* stream, char* buffer, std::size_t capacity) {
    for (;;) {
        if (stream->pos == stream->end && !Refill(stream)) {
            stream->exhausted = true;
            return TokenEnd::kNone;
        }
        // Skip separators within the chunk with local pointers; most are single blanks.
        const unsigned char* p = stream->chunk + stream->pos;
        const unsigned char* stop = stream->chunk + stream->end;
        while (p < stop && *p <= 32)
            CountSeparator(stream, *p++);
        stream->pos = static_cast<std::size_t>(p - stream->chunk);
        if (p < stop)
            break;
    }
    stream->pendingCR = false;
    ++stream->tokenCount;
    stream->tokenLine = stream->line;

    const std::size_t room = capacity > 0 ? capacity - 1 : 0;
    std::size_t length = 0;
    for (;;) {
        const unsigned char* start = stream->chunk + stream->pos;
        const unsigned char* stop = stream->chunk + stream->end;
        const unsigned char* p = start;
        while (p < stop && (*p > 32))
            ++p;
        std::size_t run = static_cast<std::size_t>(p - start);
        if (length < room)
            std::memcpy(buffer + length, start, run < room - length ? run : room - length);
        length += run;
        stream->pos = static_cast<std::size_t>(p - stream->chunk);
        if (p < stop) {
            ++stream->pos;
            CountSeparator(stream, *p);
            FinishToken(stream, buffer, capacity, length);
            return TokenEnd::kSeparator;
        }
        if (!Refill(stream)) {
            FinishToken(stream, buffer, capacity, length);
            return TokenEnd::kEndOfFile;
        }
    }
}

int ReadToken(TokenStream* stream, char* buffer, std::size_t capacity) {
    return ReadNextToken(stream, buffer, capacity) == TokenEnd::kSeparator ? 0 : -1;
}
