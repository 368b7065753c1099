// Loading the model file that a command names.
#pragma once

#include <memory>

class CNeural;

// How a failed load is answered besides the reason on stderr.
enum class ModelFailure {
    kReasonOnly,
    // Also the result text of a model not found on stdout, where the command's output is results
    // that a script reads in place of numbers.
    kNotFoundResult,
};

// Loads `path` with LoadNet, as the add-in loads a model. On failure writes
// "vorbix: cannot load PATH: REASON" to stderr (and the not-found text to stdout, as `failure`
// says) and returns null.
std::unique_ptr<CNeural> LoadModel(const char* path, ModelFailure failure);
