#include "trace/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "trace/paths.h"
#include "trace/wide_path.h"

namespace {

// Serialises the appends of all threads, so that no message is interleaved with another.
std::mutex& LogLock() {
    static std::mutex lock;
    return lock;
}

// The calling thread's open log group: its nesting depth and the lines gathered so far (made
// at the group's first line, released when the outermost group ends). Plain values only: a
// thread-local with a destructor would make the Windows runtime pin the add-in's DLL in memory
// until the thread ends, so that unloading it (FreeLibrary) would keep its state.
struct ThreadLogGroup {
    int depth;
    std::string* lines;
};

ThreadLogGroup& Group() {
    thread_local ThreadLogGroup group = {0, nullptr};
    return group;
}

// Opens the log for appending: on Windows through the wide function, so that a log file of any
// path length the system allows can be written.
std::FILE* OpenLog(const char* path) {
#ifdef _WIN32
    const std::wstring wide = WidePath(path);
    return wide.empty() ? nullptr : _wfopen(wide.c_str(), L"a+");
#else
    return std::fopen(path, "a+");
#endif
}

// Appends text to the log file under the lock, opening and closing the file for this one write.
void AppendToLog(const char* path, const char* text) {
    std::lock_guard<std::mutex> hold(LogLock());
    std::FILE* file = OpenLog(path);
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
        // The group's room is made at its first line, so a call that logs nothing allocates
        // nothing; without memory for it, the lines are written one by one.
        if (group.lines == nullptr)
            group.lines = new (std::nothrow) std::string;
        if (group.lines != nullptr) {
            group.lines->append(buffer);
            return;
        }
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
    std::string* lines = group.lines;
    group.lines = nullptr;
    if (lines == nullptr)
        return;
    if (!lines->empty()) {
        if (const char* path = LogFilePath())
            AppendToLog(path, lines->c_str());
    }
    delete lines;
}

void RemoveLogFile() {
    if (const char* path = LogFilePath()) {
        std::lock_guard<std::mutex> hold(LogLock());
#ifdef _WIN32
        const std::wstring wide = WidePath(path);
        if (!wide.empty())
            _wremove(wide.c_str());
#else
        std::remove(path);
#endif
    }
}
