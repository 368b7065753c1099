// The packed forward pass: copies of a loaded network's weights (ComputeLayout) and of its input
// scaling (InputScaling) laid out for speed, and the passes through them. They never change a
// result: each pass gives the bits of the reference pass in model/compute.cpp.
//
// The rest of the tree comes in through three doors: this header (the copies, the pass of one
// network on its own vectors, and what evaluations on other vectors need: the layout's counts
// and work areas, the small pass on buffers), batch_pass.h (many rows at once) and vector_path.h
// (which vector path is in use; the tests' and benchmarks' hook to change it).
//
//   compute_layout       the weights as floats in tiles of sixteen units; the tile pass
//   layer_sums_<width>   a layer's sums for SSE2, AVX2 and AVX-512
//   finish_layer_<width> a layer's net inputs and activations from its sums
//   small_pass_<width>   the pass of a network of one tile and at most two outputs, in
//                        registers: SSE2, and AVX2 for the AVX2 and AVX-512 paths
//   batch_pass           many rows at once through the layer sums and the finish
//   net_input_pair, net_inputs_avx2   the net inputs of two and of four units at once
//   vector_path          the one table of what each path runs, chosen once at run time
//   processor_features   what the processor and operating system offer, detected once
//   vector_target.h      the compiler's target attributes of the kernels
//   input_scaling        the input columns' offsets and scales as doubles, for evaluation
#pragma once

#include <cstdint>

#include "model/neural.h"
#include "model/packed/compute_layout.h"
#include "model/packed/input_scaling.h"
#include "model/packed/small_pass.h"
#include "model/packed/vector_path.h"

// Builds (or rebuilds) both copies from the network's current fields, once a file has loaded.
// Either may be left out (memory short, an array missing, no input columns: net->layout or
// net->scaling stays null); the network then computes and scales through its own fields, with
// the same results.
void BuildPackedCopies(CNeural* net);

// Releases both copies, leaving net->layout and net->scaling null.
void FreePackedCopies(CNeural* net);

// The heap blocks, in bytes, that BuildPackedCopies allocates at most for a network of these
// counts (a block of 0 bytes is none), so that a load can charge them before anything is
// allocated. False when they would not fit in the address space.
constexpr int kPackedCopyBlocks = 4;
bool PackedCopyBlockBytes(int32_t nin, int32_t nhid, int32_t nout,
                          uint64_t bytes[kPackedCopyBlocks]);

// Forward pass through net->layout. Returns false, having written nothing, when there is no
// layout or it was built for another shape; the caller then runs the reference pass. Inline,
// with the pass taken from the active path's table of small passes (the tile pass for a
// network that is not small), so that a small network's pass has no call level in front of it.
inline bool RunPackedPass(CNeural* net) {
    ComputeLayout* layout = net->layout;
    if (!LayoutFitsNet(layout, net))
        return false;
    const int32_t options = net->params != nullptr ? net->params->options : 0;
    ActiveSmallPasses().ofNet[layout->smallPairs](net, layout, options);
    return true;
}
