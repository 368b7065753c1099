/*
 * Builds a LoadedModel from a path or from bytes in memory. Both ways go through LoadNet, which
 * takes a file name, so bytes are first written to a temporary file that is removed whether or not
 * the load succeeds. Failures to read, write or load are thrown as LoadFailure with the caller's
 * path in the message.
 */
#include "loaded_model.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "import/load_failure.h"
#include "import/load_net.h"

namespace {

[[noreturn]] void ThrowLoadFailure(const std::string& path, const char* reason) {
    throw LoadFailure("cannot load " + path + ": " +
                      (reason != nullptr && *reason != '\0' ? reason : "unknown reason"));
}

// file is what gets opened and path is what the message names; they differ when the model comes
// from bytes.
std::unique_ptr<CNeural> LoadOrThrow(const char* file, const std::string& path) {
    std::unique_ptr<CNeural> net(LoadNet(file));
    if (net == nullptr)
        ThrowLoadFailure(path, LoadFailureReason());
    return net;
}

// The whole file, read after it loaded (so it is a regular file of a size the loader took).
bool ReadWholeFile(const char* path, std::string* bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->append(chunk, got);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, so a partly
    // read file is not taken as whole.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// Writes all of `bytes` to the open descriptor fd.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        // A write may take fewer bytes than asked: if 4 of 10 are taken, the next turn writes 6
        // from position 4.
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

} // namespace

std::unique_ptr<LoadedModel> LoadModelFile(const std::string& path) {
    auto model = std::make_unique<LoadedModel>();
    model->net = LoadOrThrow(path.c_str(), path);
    if (!ReadWholeFile(path.c_str(), &model->fileBytes))
        ThrowLoadFailure(path, "the file cannot be read again to keep its bytes");
    model->path = path;
    return model;
}

std::unique_ptr<LoadedModel> LoadModelBytes(const std::string& bytes, const std::string& path) {
    const char* dir = std::getenv("TMPDIR");
    std::string name =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vorbix-XXXXXX";
    // mkstemp replaces the six X in place, so name must be a writable string and holds the real
    // file name afterwards.
    const int fd = mkstemp(name.data());
    if (fd < 0)
        ThrowLoadFailure(path, (std::string("no temporary file: ") + std::strerror(errno)).c_str());
    const bool written = WriteAll(fd, bytes);
    close(fd);
    auto model = std::make_unique<LoadedModel>();
    if (written) {
        try {
            model->net = LoadOrThrow(name.c_str(), path);
        } catch (...) {
            unlink(name.c_str());
            throw;
        }
    }
    // Removed before the check below, so that a failed write leaves no file behind either.
    unlink(name.c_str());
    if (!written)
        ThrowLoadFailure(path, "the temporary copy of the file cannot be written");
    model->fileBytes = bytes;
    model->path = path;
    return model;
}
