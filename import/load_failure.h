// The reason a load failed, kept for people and tests. The trace log never gets it: the log lines
// of a failed load are fixed.
#pragma once

#include "trace/log.h"

struct TokenStream;

// How every reason of a load that failed for want of memory begins.
constexpr const char* kMemoryShortReason = "out of memory";

// Why the calling thread's most recent LoadNet failed, with the position in the file (line and
// token) where it is known; empty after a successful load.
const char* LoadFailureReason();

// Forgets the previous reason; LoadNet calls it when a load starts.
void ClearLoadFailure();

// Keeps the first reason of a load, followed by the position of the last token read
// ("line L, token T") when stream is not null. Later reasons of the same load are dropped.
void NoteLoadFailure(const TokenStream* stream, const char* format, ...) VORBIX_PRINTF_FORMAT(2, 3);

// True once a reason has been noted since the last ClearLoadFailure.
bool HasLoadFailure();
