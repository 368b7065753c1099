// Temporary directories and files of tests, benchmarks and fuzzers.
#pragma once

#include <cstddef>
#include <string>

// Makes a fresh, empty directory in the temporary directory (TMPDIR, /tmp; TEMP on Windows) and
// returns its path with a trailing separator. It is removed with everything in it when the
// process ends.
std::string MakeTempDir(const std::string& tag);

// The same in memory (/dev/shm) when TMPDIR is not set and /dev/shm can be written: for a file
// that is rewritten millions of times.
std::string MakeMemoryTempDir(const std::string& tag);

// Writes bytes to a file `name` in a fresh temporary directory and returns the file's path.
std::string WriteTempFile(const std::string& name, const std::string& bytes);

// Writes bytes to a file, replacing it; false when it cannot be written.
bool WriteFile(const std::string& path, const std::string& bytes);
bool WriteFile(const std::string& path, const void* data, std::size_t size);
// Writes bytes at the end of a file; false when it cannot be written.
bool AppendFile(const std::string& path, const std::string& bytes);
// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
