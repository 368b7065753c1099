// A model name's network: from the cache, or loaded from the model directory into it.
#pragma once

#include "addin/file_stamp.h"

class CNeural;

// The slot holding the network of `name` (a name that passed CheckValid), loading its ENN file
// from the model directory when it is not cached; -1 when it cannot be loaded. VORBIX64 goes
// through AcquireNet: the slot may hold another network by the time the caller looks at it,
// unless the caller is the only thread, so the worksheet functions use AcquireNet themselves.
int FindOrLoadNet(const unsigned char* name);

// The network of `name` (at most kMaxModelName characters) read from its ENN file in the model
// directory, or null, having logged "net <path> not loaded". With `stamp`, the file's stamp
// just before it was read goes there (zero when the file cannot be found).
CNeural* LoadModelFile(const unsigned char* name, FileStamp* stamp);

// The stamp of the model file of `name`; false when it cannot be found.
bool StampOfModelFile(const unsigned char* name, FileStamp* stamp);
