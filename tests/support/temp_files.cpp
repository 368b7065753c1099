/*
 * Creates uniquely named temporary directories, remembers them for removal at exit, and reads and
 * writes whole files in binary mode. The public makers choose a base directory and share one
 * routine that finds a free name, records the directory and, on first use, registers the exit
 * handler.
 */
#include "tests/support/temp_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#define VX_GETPID _getpid
#else
#include <sys/stat.h>
#include <unistd.h>
#define VX_GETPID getpid
#endif

namespace {

// The directories this process made; never destroyed, since the exit handler that removes them
// may run after static destructors.
std::vector<std::string>& MadeDirs() {
    static auto* dirs = new std::vector<std::string>;
    return *dirs;
}

// Stays 0 until the first directory is made, so it also tells whether the exit handler is
// registered.
int ownerPid = 0;

// A child forked without exec that calls exit() must not remove its parent's directories.
void RemoveMadeDirs() {
    if (VX_GETPID() != ownerPid)
        return;
    for (const std::string& dir : MadeDirs()) {
        // With an error code, a directory that cannot be removed throws nothing out of the exit
        // handler, and the loop goes on to the next.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

bool MakeDir(const std::string& dir) {
#ifdef _WIN32
    return _mkdir(dir.c_str()) == 0;
#else
    return mkdir(dir.c_str(), 0700) == 0;
#endif
}

// <base>/vx_<tag>_<pid>_<n>/: a name left behind by an earlier process of the same id is
// skipped.
std::string MakeDirIn(const std::string& base, const std::string& tag) {
    // Shared by all tags and never reset: in process 42, a first call with tag "log" and a second
    // with "file" end in vx_log_42_1 and vx_file_42_2.
    static int counter = 0;
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    if (ownerPid == 0) {
        ownerPid = VX_GETPID();
        std::atexit(RemoveMadeDirs);
    }
    for (;;) {
        std::string dir = base + separator + "vx_" + tag + "_" + std::to_string(VX_GETPID()) + "_" +
                          std::to_string(++counter) + separator;
        if (MakeDir(dir)) {
            MadeDirs().push_back(dir);
            return dir;
        }
        // Only a taken name is worth another number; any other error, such as a missing base
        // directory, would repeat forever.
        if (errno != EEXIST) {
            std::fprintf(stderr, "cannot make the temporary directory %s\n", dir.c_str());
            std::abort(); // nothing could be tested
        }
    }
}

std::string TempBase() {
#ifdef _WIN32
    const char* base = std::getenv("TEMP");
    return base != nullptr ? base : "c:\\";
#else
    const char* base = std::getenv("TMPDIR");
    return base != nullptr ? base : "/tmp";
#endif
}

} // namespace

std::string MakeTempDir(const std::string& tag) {
    return MakeDirIn(TempBase(), tag);
}

std::string MakeMemoryTempDir(const std::string& tag) {
#ifndef _WIN32
    // A TMPDIR that is set takes precedence over memory, even when /dev/shm can be written.
    if (std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK) == 0)
        return MakeDirIn("/dev/shm", tag);
#endif
    return MakeTempDir(tag);
}

std::string WriteTempFile(const std::string& name, const std::string& bytes) {
    const std::string path = MakeTempDir("file") + name;
    WriteFile(path, bytes);
    return path;
}

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    // Size 0 skips fwrite, so data may then be null and the result is an empty file.
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // Closing comes first in the expression so that the file is closed even after a short write.
    // Buffered bytes may reach the disk only here, so a full disk can show up as a failed close.
    return std::fclose(file) == 0 && written;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    return WriteFile(path, bytes.data(), bytes.size());
}

bool AppendFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    char chunk[1 << 16];
    // A short chunk is appended with its actual length; the loop ends when a read returns 0 bytes.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}
