// What tells that a file was written again: its last-write time and size.
#pragma once

#include <cstdint>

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
