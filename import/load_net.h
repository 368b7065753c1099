// Loading one ENN model file into a new network.
#pragma once

#include <cstdint>

#include "import/file_stamp.h"

class CNeural;

// How a load ended.
enum class LoadOutcome : uint8_t {
    kLoaded,
    kNotFound,         // no file at the path
    kCannotOpen,       // the file is there but could not be opened (held by another program)
    kChangedWhileRead, // written while it was read: what was read is no one version of it
    kBadFile,          // opened and read, but it does not import (or is no regular file)
    kMemoryShort,      // memory for the network could not be had: the file may be fine
};

// What the caller wants to choose about a load.
struct LoadOptions {
    // A file that is there but cannot be opened logs "cannot open <path>" instead of
    // "File not found <path>", and only when logOpenFailure is set.
    bool cannotOpenApart = false;
    bool logOpenFailure = true;
};

// What the caller learns beyond the network.
struct LoadReport {
    LoadOutcome outcome = LoadOutcome::kNotFound;
    FileStamp stamp{}; // of the file that was read, taken from the open file; zero if not opened
};

// Opens the file, reads the parameter, network and data-matrix blocks and returns the loaded
// network (owned by the caller), or null when the file cannot be opened, is far larger than
// any network the load budget allows could need, changes while it is read (its size or
// last-write time differs after the read) or does not import. Writes the import's lines to the
// trace log; a file that changed while it was read fails as a file that does not import does.
CNeural* LoadNet(const char* path);
CNeural* LoadNet(const char* path, const LoadOptions& options, LoadReport* report);

// The largest file a load reads: far more text than the numbers of any network within the load
// budget take (load_budget.h); a larger file fails before it is read.
int64_t MaxModelFileBytes();
