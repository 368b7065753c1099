// A network loaded for the Python module: the network and the bytes of the file it came from,
// so that a copy elsewhere (a pickled model on another machine) rebuilds exactly the same one.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "model/neural.h"

// A file that does not load: "cannot load PATH: REASON", as `vorbix` says it.
class LoadFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct LoadedModel {
    std::unique_ptr<CNeural> net;
    std::string fileBytes;
    std::string path;
    // The network's own work vectors (used by the pattern check) serve one caller at a time;
    // scoring never touches them.
    std::mutex ownVectors;
};

// Loads `path` with LoadNet, as the add-in loads a model, then keeps the file's bytes.
std::unique_ptr<LoadedModel> LoadModelFile(const std::string& path);

// Loads a model from the bytes of its file (written to a private temporary file for LoadNet);
// `path` is only kept as the model's name.
std::unique_ptr<LoadedModel> LoadModelBytes(const std::string& bytes, const std::string& path);
