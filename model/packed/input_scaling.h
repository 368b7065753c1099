// The input columns' offsets and scales as doubles, copied once a file has loaded, so that an
// evaluation scales its numbers two at a time without converting the columns' floats each time.
#pragma once

#include <cstddef>
#include <cstdint>

class CNeural;

struct InputScaling {
    int32_t count;   // inputs 0..count-1: the network's inputs that have a column
    double* offsets; // offsets[i] = incols[i].offset
    double* scales;  // scales[i] = incols[i].scale
};

// Builds (or rebuilds) net->scaling from its data matrix's input columns. Returns false, with
// net->scaling null, when memory is short or no input has a column; evaluation then scales
// through the columns themselves, with the same results.
bool BuildInputScaling(CNeural* net);
void FreeInputScaling(InputScaling* scaling);

// The doubles of the one block behind a scaling of count inputs (both arrays), as
// BuildInputScaling allocates it beside the InputScaling record; 0 for a count below 1.
std::size_t InputScalingDoubles(int32_t count);
