#include "tests/support/log_capture.h"

#include <string>

#include "tests/support/temp_files.h"
#include "trace/log.h"
#include "trace/paths.h"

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
