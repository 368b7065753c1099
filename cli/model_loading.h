// Loading the model file that a command names.
#pragma once

#include <cstdio>

class CNeural;

// Loads `path` with LoadNet, as the add-in loads a model. On failure writes
// "vorbix: cannot load PATH: REASON" to `err` and returns null.
CNeural* LoadModel(const char* path, std::FILE* err);
