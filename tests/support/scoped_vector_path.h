// Forces a vector path for one test and restores the one in use before.
#pragma once

#include "model/packed/vector_path.h"

class ScopedVectorPath {
  public:
    explicit ScopedVectorPath(VectorPath path) : previous_(ActiveVectorPath()) {
        forced_ = ForceVectorPath(path);
    }
    ~ScopedVectorPath() { ForceVectorPath(previous_); }
    ScopedVectorPath(const ScopedVectorPath&) = delete;
    ScopedVectorPath& operator=(const ScopedVectorPath&) = delete;
    // False when the machine lacks the path; the one in use stays then.
    bool forced() const { return forced_; }

  private:
    VectorPath previous_;
    bool forced_ = false;
};
