/*
 * Holds the log path and the model directory in one object shared by the whole process, which the
 * getters read and the setters overwrite. A pointer from a getter must not be kept across a call
 * to the matching setter, which may reallocate the text.
 */
#include "trace/paths.h"

#include <cstdlib>
#include <string>

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
constexpr char kDefaultLog[] = "c:\\vorbix.log";
constexpr char kDefaultModelDir[] = "c:\\vorbix\\";
#else
constexpr char kSeparator = '/';
#endif

struct Paths {
    bool logOn = false;
    std::string log;
    std::string modelDir = "./";
    Paths() {
#ifdef _WIN32
        SetLog(kDefaultLog);
        SetDir(kDefaultModelDir);
#else
        if (const char* env = std::getenv("VORBIX_LOG"))
            SetLog(env);
        if (const char* env = std::getenv("VORBIX_MODEL_DIR"))
            SetDir(env);
#endif
    }
    void SetLog(const char* path) {
        logOn = path != nullptr && *path != '\0';
        log = logOn ? path : "";
    }
    void SetDir(const char* dir) {
        // Null or empty becomes ".", so back() below has a character to read and the result is "."
        // plus the separator.
        modelDir = (dir != nullptr && *dir != '\0') ? dir : ".";
        if (modelDir.back() != '/' && modelDir.back() != kSeparator)
            modelDir += kSeparator;
    }
};

Paths& ThePaths() {
    // Built on the first call, so the environment is read once, and a setter that comes first
    // still overrides the defaults.
    static Paths paths;
    return paths;
}

} // namespace

const char* LogFilePath() {
    return ThePaths().logOn ? ThePaths().log.c_str() : nullptr;
}
const char* ModelDirectory() {
    return ThePaths().modelDir.c_str();
}
void SetLogFilePath(const char* path) {
    ThePaths().SetLog(path);
}
void SetModelDirectory(const char* dir) {
    ThePaths().SetDir(dir);
}
