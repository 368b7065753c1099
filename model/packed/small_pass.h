// The forward pass of a small network (one tile of hidden units, at most two outputs) through
// its packed layout, in registers from the inputs to the outputs.
#pragma once

#include <cstdint>

class CNeural;
struct ComputeLayout;

// A small network's hidden units, taken two at a time, fill at most this many pairs.
constexpr int kMaxHiddenPairs = 4;

// The hidden-unit pairs (1 to kMaxHiddenPairs) of a network of these counts that the small pass
// computes, or 0 when the network is not small.
int SmallPassPairs(int nhid, int nout);

// The small pass for a layout of HiddenPairs pairs; there is one for each pair count. It gives
// the plain pass's bits, or returns false, having stored some activations, when a net input is
// NaN or beyond +-700: the tile pass then computes the whole network again. Leaving that rare
// case to it keeps the small pass free of calls, and so in registers.
template <int HiddenPairs>
bool SmallPassOf(CNeural* net, const ComputeLayout* layout, int32_t options);

extern template bool SmallPassOf<1>(CNeural*, const ComputeLayout*, int32_t);
extern template bool SmallPassOf<2>(CNeural*, const ComputeLayout*, int32_t);
extern template bool SmallPassOf<3>(CNeural*, const ComputeLayout*, int32_t);
extern template bool SmallPassOf<kMaxHiddenPairs>(CNeural*, const ComputeLayout*, int32_t);
