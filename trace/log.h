// The trace log: one flat text file that every message is appended to.
#pragma once

#if defined(__GNUC__)
#define VORBIX_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VORBIX_PRINTF_FORMAT(fmt, args)
#endif

// Formats one printf-style message (at most 511 characters; a longer one is cut there) and
// appends it to the log file, opening and closing the file for this one message. Never fails
// towards its caller: an unwritable log is silently skipped. Safe from several threads at once:
// each message is written whole, under one lock. While a log group is open on the calling
// thread, the message is kept in the group instead (see LogGroup).
void LogMsg(const char* format, ...) VORBIX_PRINTF_FORMAT(1, 2);

// Removes the log file, so the next message starts it afresh. The result is not examined.
void RemoveLogFile();

// Gathers the calling thread's messages from BeginLogGroup to EndLogGroup and appends them to
// the log in one write, so that the lines of one call stay together when other threads log at
// the same time. Groups nest: only the outermost EndLogGroup writes. The lines' texts are
// exactly those LogMsg would have written one by one.
void BeginLogGroup();
void EndLogGroup();

// A log group for the lifetime of a scope; with `open` false, none (a caller that will log
// nothing skips the per-thread bookkeeping).
class LogGroup {
  public:
    explicit LogGroup(bool open = true) : open_(open) {
        if (open_)
            BeginLogGroup();
    }
    ~LogGroup() {
        if (open_)
            EndLogGroup();
    }
    LogGroup(const LogGroup&) = delete;
    LogGroup& operator=(const LogGroup&) = delete;

  private:
    bool open_;
};
