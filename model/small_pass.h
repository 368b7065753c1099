// The forward pass of a small network (one tile of hidden units, at most two outputs) through
// its packed layout, in registers from the inputs to the outputs.
#pragma once

#include <cstdint>

class CNeural;
struct ComputeLayout;

using SmallPassFunction = bool (*)(CNeural* net, const ComputeLayout* layout, int32_t options);

// The pass for a network of these counts, or null when the network is not small. It gives the
// plain pass's bits, or returns false, having stored some activations, when a net input is NaN
// or beyond +-700: the tile pass then computes the whole network again. Leaving that rare case
// to it keeps the small pass free of calls, and so in registers.
SmallPassFunction SmallPassFor(int nhid, int nout);
