// A model name's ENN file in the model directory: its stamp, and the network read from it.
#pragma once

#include "import/file_stamp.h"
#include "import/load_net.h"

class CNeural;

// The network of `name` (at most kMaxModelName characters) read from its ENN file in the model
// directory, or null, having logged "net <path> not loaded" (not when the options keep a
// failed open quiet and the file could not be opened). *report tells how the load ended and the
// stamp of the file that was read.
CNeural* LoadModelFile(const unsigned char* name, const LoadOptions& options, LoadReport* report);

// The stamp of the model file of `name`; false when it cannot be found.
bool StampOfModelFile(const unsigned char* name, FileStamp* stamp);
