// The forward pass of a small network (one tile of hidden units, at most two outputs) through
// its packed layout, in registers from the inputs to the outputs.
#pragma once

#include <cstdint>

#include "model/neural.h"

struct ComputeLayout;

// A small network's hidden units, taken two at a time, fill at most this many pairs.
constexpr int kMaxHiddenPairs = 4;

// The hidden-unit pairs (1 to kMaxHiddenPairs) of a network of these counts that the small pass
// computes, or 0 when the network is not small.
int SmallPassPairs(int nhid, int nout);

// The small pass for a layout of HiddenPairs pairs over the given vectors; there is one for each
// pair count. It gives
// the plain pass's bits, or returns false, having stored some activations, when a net input is
// NaN or beyond +-700: the tile pass then computes the whole network again. Leaving that rare
// case to it keeps the small pass free of calls, and so in registers.
template <int HiddenPairs>
bool SmallPassOn(const float* inputs, float* hidden, float* outputs, const ComputeLayout* layout,
                 int32_t options);

extern template bool SmallPassOn<1>(const float*, float*, float*, const ComputeLayout*, int32_t);
extern template bool SmallPassOn<2>(const float*, float*, float*, const ComputeLayout*, int32_t);
extern template bool SmallPassOn<3>(const float*, float*, float*, const ComputeLayout*, int32_t);
extern template bool SmallPassOn<kMaxHiddenPairs>(const float*, float*, float*,
                                                  const ComputeLayout*, int32_t);

// The small pass over the network's own vectors.
template <int HiddenPairs>
inline bool SmallPassOf(CNeural* net, const ComputeLayout* layout, int32_t options) {
    return SmallPassOn<HiddenPairs>(net->inputs, net->hidden, net->outputs, layout, options);
}

// The small pass over a caller's vectors (inputs, nhid hidden activations, nout outputs), for
// evaluations that only read the network; false when the layout is not small or the pass
// refuses (the caller then computes another way).
bool SmallPassOnBuffers(const float* inputs, float* hidden, float* outputs,
                        const ComputeLayout* layout, int32_t options);
