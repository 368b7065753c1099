#include "trace/paths.h"

#ifdef _WIN32

const char* LogFilePath() {
    return "c:\\vorbix.log";
}
const char* ModelDirectory() {
    return "c:\\vorbix\\";
}

#else

#include <cstdlib>
#include <string>

namespace {

struct NativePaths {
    bool logOn = false;
    std::string log;
    std::string modelDir = "./";
    NativePaths() {
        if (const char* env = std::getenv("VORBIX_LOG"))
            SetLog(env);
        if (const char* env = std::getenv("VORBIX_MODEL_DIR"))
            SetDir(env);
    }
    void SetLog(const char* path) {
        logOn = path != nullptr && *path != '\0';
        log = logOn ? path : "";
    }
    void SetDir(const char* dir) {
        modelDir = (dir != nullptr && *dir != '\0') ? dir : ".";
        if (modelDir.back() != '/')
            modelDir += '/';
    }
};

NativePaths& Paths() {
    static NativePaths paths;
    return paths;
}

} // namespace

const char* LogFilePath() {
    return Paths().logOn ? Paths().log.c_str() : nullptr;
}
const char* ModelDirectory() {
    return Paths().modelDir.c_str();
}
void SetLogFilePath(const char* path) {
    Paths().SetLog(path);
}
void SetModelDirectory(const char* dir) {
    Paths().SetDir(dir);
}

#endif
