// A model name's network: from the cache, or loaded from the model directory into it.
#pragma once

// The slot holding the network of `name` (a name that passed CheckValid), loading its ENN file
// from the model directory when it is not cached; -1 when it cannot be loaded.
int FindOrLoadNet(const unsigned char* name);
