#include "trace/log.h"

#include <cstdarg>
#include <cstdio>

#include "trace/paths.h"

void LogMsg(const char* format, ...) {
    // vsnprintf keeps the 512-byte buffer's bounds: a longer message is cut, never overflows.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    buffer[sizeof buffer - 1] = '\0';
    va_end(args);

    const char* path = LogFilePath();
    if (path == nullptr)
        return;
    std::FILE* file = std::fopen(path, "a+");
    if (file == nullptr)
        return;
    std::fputs(buffer, file);
    std::fclose(file);
}

void RemoveLogFile() {
    if (const char* path = LogFilePath())
        std::remove(path);
}
