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

// The small pass over a caller's vectors (inputs, nhid hidden activations, nout outputs). It
// gives the plain pass's bits, or returns false, having stored some activations, when a net
// input is NaN or beyond +-700: the tile pass then computes the whole network again. Leaving
// that rare case to it keeps the small pass free of calls, and so in registers.
using SmallBufferPass = bool (*)(const float* inputs, float* hidden, float* outputs,
                                 const ComputeLayout* layout, int32_t options);

// The small pass over the network's own vectors; where it refuses, it runs the tile pass
// itself, so that the caller can jump to it (no result to wait for, no frame to keep).
using SmallNetPass = void (*)(CNeural* net, ComputeLayout* layout, int32_t options);

// One vector path's small passes, indexed by the layout's smallPairs. Index 0 (not small) has
// no buffer pass and the tile pass as its network pass, so that the network's pass can always
// be called through the table.
struct SmallPasses {
    SmallBufferPass onBuffers[kMaxHiddenPairs + 1];
    SmallNetPass ofNet[kMaxHiddenPairs + 1];
};
static_assert(kMaxHiddenPairs == 4, "the tables name the passes of one to four pairs one by one");

// SSE2: the hidden units two to a register. AVX2 (also used by the AVX-512 path): from three
// hidden units on, four to a register, so that their exponentials and logistic divisions are
// computed side by side. The same bits on both.
extern const SmallPasses kSmallPassesSse2;
extern const SmallPasses kSmallPassesAvx2;
