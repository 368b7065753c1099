// What tells that a file was written again: its last-write time and size, read by path (the
// cache's look at a model file) or from the open file (a load's check that nothing wrote it
// meanwhile).
#pragma once

#include <cstdint>
#include <cstdio>

struct FileStamp {
    int64_t writeTime; // in the file system's own units (100 ns on Windows, ns elsewhere)
    int64_t size;
};

inline bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.writeTime == b.writeTime && a.size == b.size;
}
inline bool operator!=(const FileStamp& a, const FileStamp& b) {
    return !(a == b);
}

// The stamp of the file at `path`; false (and *stamp unchanged) when the file cannot be found.
bool StampOfFile(const char* path, FileStamp* stamp);

// The stamp of an open file; false when it cannot be read.
bool StampOfOpenFile(std::FILE* file, FileStamp* stamp);
