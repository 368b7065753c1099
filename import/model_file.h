// Opening a model file for reading: only a regular file, on Windows with nobody else allowed to
// write it while it is open, telling a file that is missing from one that exists but cannot be
// opened (held by another program, no access).
#pragma once

#include <cstdint>
#include <cstdio>

enum class OpenOutcome : uint8_t {
    kOpened,
    kNotFound,   // no such file or directory, or a path that names none
    kCannotOpen, // the file is there but cannot be opened now (in use, no access)
    kNotRegular, // a directory, device, FIFO or other special file (reason noted)
};

// Opens `path` for binary reading; null with *outcome telling why when it cannot.
std::FILE* OpenModelFile(const char* path, OpenOutcome* outcome);
