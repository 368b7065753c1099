// Captures the trace log of a test: starts it empty and reads it back.
#pragma once

#include <string>

class LogCapture {
  public:
    // Native build: points the log at a fresh file in the temporary directory.
    // Windows build: the log has its fixed path; it is emptied.
    LogCapture();
    ~LogCapture();
    std::string Read() const;
    // Empties the log and returns what it held.
    std::string Take();

  private:
    std::string path_;
};
