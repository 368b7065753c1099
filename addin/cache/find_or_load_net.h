// A model name's network: from the cache, or loaded from the model directory into it.
#pragma once

// The slot holding the network of `name` (a name that passed CheckValid), loading its ENN file
// from the model directory when it is not cached; -1 when it cannot be loaded. This is VORBIX32's
// lookup, one thread at a time; VORBIX64's cache is looked up through AcquireNet alone (its slot
// may hold another network by the time a caller looks at it), and here gives -1.
int FindOrLoadNet(const unsigned char* name);
