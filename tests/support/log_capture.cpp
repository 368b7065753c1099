#include "tests/support/log_capture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "trace/log.h"
#include "trace/paths.h"

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#define VX_GETPID _getpid
#else
#include <sys/stat.h>
#include <unistd.h>
#define VX_GETPID getpid
#endif

std::string MakeTempDir(const std::string& tag) {
    static int counter = 0;
#ifdef _WIN32
    const char* base = std::getenv("TEMP");
    std::string dir = std::string(base ? base : "c:\\") + "\\vx_" + tag + "_" +
                      std::to_string(VX_GETPID()) + "_" + std::to_string(++counter) + "\\";
    _mkdir(dir.c_str());
#else
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base ? base : "/tmp") + "/vx_" + tag + "_" +
                      std::to_string(VX_GETPID()) + "_" + std::to_string(++counter) + "/";
    mkdir(dir.c_str(), 0700);
#endif
    return dir;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

LogCapture::LogCapture() {
#ifndef _WIN32
    path_ = MakeTempDir("log") + "vorbix.log";
    SetLogFilePath(path_.c_str());
#else
    path_ = LogFilePath();
#endif
    RemoveLogFile();
}

LogCapture::~LogCapture() {
    RemoveLogFile();
#ifndef _WIN32
    SetLogFilePath(nullptr);
#endif
}

// The log is written in text mode; on Windows "\n" lands as CR LF. Tests compare messages,
// so the line ends are folded back to "\n".
std::string LogCapture::Read() const {
    std::string text = ReadFile(path_);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

std::string LogCapture::Take() {
    std::string text = Read();
    RemoveLogFile();
    return text;
}
