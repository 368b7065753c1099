// A model name's network: from the cache, or loaded from the model directory into it.
#pragma once

#include "addin/file_stamp.h"
#include "import/load_net.h"

class CNeural;

// The slot holding the network of `name` (a name that passed CheckValid), loading its ENN file
// from the model directory when it is not cached; -1 when it cannot be loaded. VORBIX64 goes
// through AcquireNet: the slot may hold another network by the time the caller looks at it,
// unless the caller is the only thread, so the worksheet functions use AcquireNet themselves.
int FindOrLoadNet(const unsigned char* name);

// The network of `name` (at most kMaxModelName characters) read from its ENN file in the model
// directory, or null, having logged "net <path> not loaded" (not when the options keep a
// failed open quiet and the file could not be opened). *report tells how the load ended and the
// stamp of the file that was read.
CNeural* LoadModelFile(const unsigned char* name, const LoadOptions& options, LoadReport* report);

// The stamp of the model file of `name`; false when it cannot be found.
bool StampOfModelFile(const unsigned char* name, FileStamp* stamp);
