/*
 * Cuts a file into tokens through one fixed chunk held in the stream. ReadNextToken skips
 * separators, then copies token bytes, calling Refill whenever pos catches up with end, so a token
 * or a separator run may span chunks. Three flags outlive a call: noMoreReads stops further file
 * reads while bytes left in the chunk are still handed out, exhausted records a read that found no
 * token, and failed records a broken limit. OpenTokenStream must run first, as it gives this state
 * its starting values.
 */
#include "import/token_stream.h"

#include <atomic>
#include <cstring>

#include "import/load_budget.h"
#include "import/load_failure.h"
#include "import/model_file.h"

namespace {
std::atomic<void (*)()> readHook{nullptr};
} // namespace

bool OpenTokenStream(TokenStream* stream, const char* path) {
    stream->file = OpenModelFile(path, &stream->openOutcome);
    stream->pos = 0;
    stream->end = 0;
    // After a failed open this keeps Refill from calling fread on a null file; the first token
    // read then returns kNone.
    stream->noMoreReads = stream->file == nullptr;
    stream->exhausted = false;
    stream->failed = false;
    stream->pendingCR = false;
    stream->line = 1;
    stream->tokenCount = 0;
    stream->tokenLine = 1;
    stream->budgetBytes = LoadBudget();
    stream->separatorRun = 0;
    return stream->file != nullptr;
}

void SetTokenReadHook(void (*hook)()) {
    readHook.store(hook, std::memory_order_relaxed);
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
    // Emptied before the checks, so that each false return leaves pos equal to end and a repeated
    // read comes back here instead of handing out old bytes.
    stream->pos = 0;
    stream->end = 0;
    if (stream->noMoreReads)
        return false;
    std::size_t got = std::fread(stream->chunk, 1, kStreamChunkBytes, stream->file);
    if (void (*hook)() = readHook.load(std::memory_order_relaxed))
        hook();
    if (got == 0) {
        stream->noMoreReads = true;
        return false;
    }
    // Nothing at or after a Ctrl-Z byte is ever read.
    if (const void* stop = std::memchr(stream->chunk, 0x1A, got)) {
        // A stop byte at index 10 leaves 10 readable bytes; at index 0 nothing is left and the
        // refill reports the end.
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
    // Tests the uncut length, so a token cut merely to fit a small buffer does not fail the load.
    // The overlong token is still returned as usual; callers have to check failed.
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
        const unsigned char* start = stream->chunk + stream->pos;
        const unsigned char* p = start;
        const unsigned char* stop = stream->chunk + stream->end;
        while (p < stop && *p <= 32)
            CountSeparator(stream, *p++);
        stream->pos = static_cast<std::size_t>(p - stream->chunk);
        // A file of little else than separators would be read to its end for nothing: a run
        // far beyond any layout's fails the load at once.
        stream->separatorRun += static_cast<std::size_t>(p - start);
        // The run is summed over refills: 16 full chunks of 65536 blanks reach exactly 1048576 and
        // pass, one more separator fails.
        if (stream->separatorRun > kMaxSeparatorRun) {
            if (!stream->failed) {
                stream->failed = true;
                NoteLoadFailure(stream, "a run of more than %lu separator bytes",
                                static_cast<unsigned long>(kMaxSeparatorRun));
            }
            stream->exhausted = true;
            stream->noMoreReads = true;
            // Drops the rest of the chunk, so later reads also end in kNone.
            stream->pos = stream->end = 0;
            return TokenEnd::kNone;
        }
        if (p < stop)
            break;
    }
    stream->separatorRun = 0;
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
        // Copies what fits while length counts everything: with capacity 8, pieces of 5 and 6
        // bytes copy 5 and 2, and length becomes 11.
        if (length < room)
            std::memcpy(buffer + length, start, run < room - length ? run : room - length);
        length += run;
        stream->pos = static_cast<std::size_t>(p - stream->chunk);
        if (p < stop) {
            // Consumes one separator only. If it is the CR of a CR LF, pendingCR lets the next
            // call skip the LF without counting a second line.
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
