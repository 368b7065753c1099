/*
 * Reads a file's last-write time and size, by path or from an open handle, and packs them into one
 * stamp for comparison. Both ways share one conversion per platform, so their stamps can be
 * compared with each other.
 */
#include "import/file_stamp.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "trace/wide_path.h"
#else
#include <sys/stat.h>
#endif

namespace {

#ifdef _WIN32
// Windows gives the full 100 ns write time, which the C library's stat rounds to seconds: a
// file written twice within a second must still show a change.
FileStamp StampOf(const FILETIME& writeTime, DWORD sizeHigh, DWORD sizeLow) {
    // The halves are widened before the shift, as shifting a 32-bit value by 32 is undefined; high
    // 1 and low 5 give 4294967301.
    FileStamp stamp;
    stamp.writeTime = static_cast<int64_t>((static_cast<uint64_t>(writeTime.dwHighDateTime) << 32) |
                                           writeTime.dwLowDateTime);
    stamp.size = static_cast<int64_t>((static_cast<uint64_t>(sizeHigh) << 32) | sizeLow);
    return stamp;
}
#else
FileStamp StampOf(const struct stat& info) {
    FileStamp stamp;
    // Two seconds and 5 ns become 2000000005.
    stamp.writeTime = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.size = static_cast<int64_t>(info.st_size);
    return stamp;
}
#endif

} // namespace

bool StampOfFile(const char* path, FileStamp* stamp) {
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    const std::wstring wide = WidePath(path);
    // An empty wide path counts as a failure, and the stamp stays untouched.
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
        return false;
    *stamp = StampOf(data.ftLastWriteTime, data.nFileSizeHigh, data.nFileSizeLow);
#else
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    *stamp = StampOf(info);
#endif
    return true;
}

bool StampOfOpenFile(std::FILE* file, FileStamp* stamp) {
    if (file == nullptr)
        return false;
#ifdef _WIN32
    // The handle still belongs to the FILE, so it is not closed here.
    const intptr_t handle = _get_osfhandle(_fileno(file));
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info))
        return false;
    *stamp = StampOf(info.ftLastWriteTime, info.nFileSizeHigh, info.nFileSizeLow);
#else
    struct stat info;
    if (fstat(fileno(file), &info) != 0)
        return false;
    *stamp = StampOf(info);
#endif
    return true;
}
