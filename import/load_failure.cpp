/*
 * Keeps one failure text per thread in a fixed buffer, where an empty string means nothing has
 * been noted since the last clear.
 */
#include "import/load_failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "import/token_stream.h"

namespace {
// Each thread's own: LoadFailureReason() answers for the calling thread's last load.
thread_local char reason[320];
} // namespace

void ClearLoadFailure() {
    reason[0] = '\0';
}

bool HasLoadFailure() {
    return reason[0] != '\0';
}

void NoteLoadFailure(const TokenStream* stream, const char* format, ...) {
    if (reason[0] != '\0')
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    if (stream != nullptr) {
        // The position goes over the text's NUL, in whatever room is left, so a long reason can
        // cut it short.
        std::size_t used = std::strlen(reason);
        std::snprintf(reason + used, sizeof reason - used, " (line %ld, token %ld)",
                      stream->tokenLine, stream->tokenCount);
    }
}

const char* LoadFailureReason() {
    return reason;
}
