// Scratch files of a fuzzing process: a private directory, removed when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The process's own directory (in TMPDIR, /dev/shm when it exists), with a trailing "/".
const std::string& FuzzScratchDir();

// Replaces dir + name with the bytes; false when the file cannot be written.
bool WriteScratchFile(const std::string& path, const uint8_t* data, std::size_t size);
