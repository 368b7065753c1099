#include "trace/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "trace/paths.h"

namespace {

// Serialises the appends of all threads, so that no message is interleaved with another.
std::mutex& LogLock() {
    static std::mutex lock;
    return lock;
}

// The calling thread's open log group: its nesting depth and the lines gathered so far.
struct ThreadLogGroup {
    int depth = 0;
    std::string lines;
};

ThreadLogGroup& Group() {
    thread_local ThreadLogGroup group;
    return group;
}

// Appends text to the log file under the lock, opening and closing the file for this one write.
void AppendToLog(const char* path, const char* text) {
    std::lock_guard<std::mutex> hold(LogLock());
    std::FILE* file = std::fopen(path, "a+");
    if (file == nullptr)
        return;
    std::fputs(text, file);
    std::fclose(file);
}

} // namespace

void LogMsg(const char* format, ...) {
    // With the log off nothing is written: no formatting, no lock.
    const char* path = LogFilePath();
    if (path == nullptr)
        return;

    // vsnprintf keeps the 512-byte buffer's bounds: a longer message is cut, never overflows.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    buffer[sizeof buffer - 1] = '\0';
    va_end(args);

    ThreadLogGroup& group = Group();
    if (group.depth > 0) {
        group.lines += buffer;
        return;
    }
    AppendToLog(path, buffer);
}

void BeginLogGroup() {
    ++Group().depth;
}

void EndLogGroup() {
    ThreadLogGroup& group = Group();
    if (group.depth == 0 || --group.depth > 0)
        return;
    if (!group.lines.empty()) {
        if (const char* path = LogFilePath())
            AppendToLog(path, group.lines.c_str());
        group.lines.clear();
    }
}

void RemoveLogFile() {
    if (const char* path = LogFilePath()) {
        std::lock_guard<std::mutex> hold(LogLock());
        std::remove(path);
    }
}
