#include "import/model_file.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "import/load_failure.h"
#ifdef _WIN32
#include "trace/wide_path.h"
#endif

namespace {

#ifdef _WIN32

bool IsMissingError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return true;
    default:
        return false;
    }
}

std::FILE* OpenOnWindows(const char* path, OpenOutcome* outcome) {
    // The wide functions, so that a model folder of any length the system allows can be read.
    const std::wstring wide = WidePath(path);
    if (wide.empty()) {
        *outcome = OpenOutcome::kNotFound;
        return nullptr;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        NoteLoadFailure(nullptr, "cannot open %s: not a regular file (directory)", path);
        *outcome = OpenOutcome::kNotRegular;
        return nullptr;
    }
    // Others may read the file and rename or delete it meanwhile (the open handle keeps reading
    // the same file); nobody may write it while it is read, and a program that has it open for
    // writing keeps it from being opened here.
    HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (IsMissingError(error)) {
            *outcome = OpenOutcome::kNotFound;
        } else {
            *outcome = OpenOutcome::kCannotOpen;
            NoteLoadFailure(nullptr, "cannot open %s: %s", path,
                            error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
                                ? "in use by another program"
                                : "no access");
        }
        return nullptr;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        NoteLoadFailure(nullptr, "cannot open %s: not a regular file (device)", path);
        *outcome = OpenOutcome::kNotRegular;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        *outcome = OpenOutcome::kCannotOpen;
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (file == nullptr) {
        _close(fd);
        *outcome = OpenOutcome::kCannotOpen;
        return nullptr;
    }
    *outcome = OpenOutcome::kOpened;
    return file;
}

#else

// What a path names when it is no regular file, for the failure reason.
const char* KindOfFile(mode_t mode) {
    if (S_ISDIR(mode))
        return "directory";
    if (S_ISCHR(mode))
        return "character device";
    if (S_ISBLK(mode))
        return "block device";
    if (S_ISFIFO(mode))
        return "FIFO";
    if (S_ISSOCK(mode))
        return "socket";
    return "special file";
}

// True for a regular file; otherwise notes why the path is refused.
bool IsRegularFile(const char* path, const struct stat& info, OpenOutcome* outcome) {
    if (S_ISREG(info.st_mode))
        return true;
    NoteLoadFailure(nullptr, "cannot open %s: not a regular file (%s)", path,
                    KindOfFile(info.st_mode));
    *outcome = OpenOutcome::kNotRegular;
    return false;
}

bool IsMissingErrno(int error) {
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

// Nothing but a regular file is opened: a device such as /dev/zero never ends, opening a FIFO
// waits for a writer, and a directory opens on POSIX systems. The path is looked at before the
// open, so nothing else is ever opened, and the descriptor after it, in case the path was
// replaced in between.
std::FILE* OpenOnPosix(const char* path, OpenOutcome* outcome) {
    struct stat info;
    if (stat(path, &info) == 0 && !IsRegularFile(path, info, outcome))
        return nullptr;
    // O_NONBLOCK keeps the open of a FIFO put there meanwhile from waiting; reads block again.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (IsMissingErrno(error)) {
            *outcome = OpenOutcome::kNotFound;
        } else {
            *outcome = OpenOutcome::kCannotOpen;
            NoteLoadFailure(nullptr, "cannot open %s: %s", path, std::strerror(error));
        }
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !IsRegularFile(path, info, outcome) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        if (*outcome != OpenOutcome::kNotRegular)
            *outcome = OpenOutcome::kCannotOpen;
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        *outcome = OpenOutcome::kCannotOpen;
        return nullptr;
    }
    *outcome = OpenOutcome::kOpened;
    return file;
}

#endif

} // namespace

std::FILE* OpenModelFile(const char* path, OpenOutcome* outcome) {
    *outcome = OpenOutcome::kNotFound;
    if (path == nullptr)
        return nullptr;
#ifdef _WIN32
    return OpenOnWindows(path, outcome);
#else
    return OpenOnPosix(path, outcome);
#endif
}
