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

// Makes a fresh, empty temporary directory and returns its path with a trailing separator.
std::string MakeTempDir(const std::string& tag);
// Writes bytes to a file, replacing it.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
