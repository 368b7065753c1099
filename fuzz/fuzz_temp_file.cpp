#include "fuzz/fuzz_temp_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string MakeScratchDir() {
    const char* base = std::getenv("TMPDIR");
    // Memory-backed when possible: the loader fuzzer rewrites its file millions of times.
    std::string root =
        base != nullptr ? base : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string pattern = root + "/vx_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern + "/";
}

void RemoveScratchDir() {
    const std::string command = "rm -rf '" + FuzzScratchDir() + "'";
    if (std::system(command.c_str()) != 0) {
        // Left behind; nothing else to do at exit.
    }
}

} // namespace

const std::string& FuzzScratchDir() {
    // Never destroyed: the exit handler that removes the directory runs after static
    // destructors.
    static const std::string* dir = [] {
        auto* made = new std::string(MakeScratchDir());
        std::atexit(RemoveScratchDir);
        return made;
    }();
    return *dir;
}

bool WriteScratchFile(const std::string& path, const uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}
