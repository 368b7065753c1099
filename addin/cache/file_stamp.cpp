#include "addin/cache/file_stamp.h"

#ifdef _WIN32
#include <windows.h>

#include "trace/wide_path.h"
#else
#include <sys/stat.h>
#endif

bool StampOfFile(const char* path, FileStamp* stamp) {
#ifdef _WIN32
    // The attributes come with the full 100 ns write time, which the C library's stat rounds to
    // seconds: a file written twice within a second must still show a change.
    WIN32_FILE_ATTRIBUTE_DATA data;
    const std::wstring wide = WidePath(path);
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
        return false;
    stamp->writeTime =
        static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime);
    stamp->size =
        static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return true;
#else
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    stamp->writeTime =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp->size = static_cast<int64_t>(info.st_size);
    return true;
#endif
}
