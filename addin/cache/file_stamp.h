// The stamp of a model file looked at by its path, without opening it.
#pragma once

#include "import/file_stamp.h"

// The stamp of the file at `path`; false (and *stamp unchanged) when the file cannot be found.
bool StampOfFile(const char* path, FileStamp* stamp);
