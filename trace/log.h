// The trace log: one flat text file that every message is appended to.
#pragma once

#if defined(__GNUC__)
#define VORBIX_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VORBIX_PRINTF_FORMAT(fmt, args)
#endif

// Formats one printf-style message (at most 511 characters; a longer one is cut there) and
// appends it to the log file, opening and closing the file for this one message. Never fails
// towards its caller: an unwritable log is silently skipped.
void LogMsg(const char* format, ...) VORBIX_PRINTF_FORMAT(1, 2);

// Removes the log file, so the next message starts it afresh. The result is not examined.
void RemoveLogFile();
