// The forward pass of a small network (one tile of hidden units, at most two outputs) through
// its packed layout, in registers from the inputs to the outputs.
#pragma once

#include <cstdint>

class CNeural;
struct ComputeLayout;

using SmallPassFunction = void (*)(CNeural* net, const ComputeLayout* layout, int32_t options);

// The pass for a network of these counts, or null when the network is not small. It gives the
// plain pass's bits.
SmallPassFunction SmallPassFor(int nhid, int nout);
