// Which vector width the packed passes use: SSE2 always works (both builds require it); AVX2 and
// AVX-512 are used when the processor has them and the operating system saves their registers.
// The choice is made once, at the first pass. Every path gives the same bits.
#pragma once

#include <atomic>
#include <vector>

#include "model/packed/finish_layer.h"
#include "model/packed/layer_sums.h"
#include "model/packed/small_pass.h"

enum class VectorPath { kSse2 = 0, kAvx2 = 1, kAvx512 = 2 };

// The widest path this processor and operating system support.
VectorPath WidestVectorPath();

// Every path this machine supports, narrowest first; SSE2 is always among them. For the tests
// and the benchmark, which run each path in turn.
std::vector<VectorPath> SupportedVectorPaths();

// The path the passes use: the widest, or a narrower one named by the environment variable
// VORBIX_VECTOR_PATH ("sse2", "avx2" or "avx512"). A request wider than the machine supports,
// or a value that names no path, leaves the widest supported path.
VectorPath ActiveVectorPath();

// The layer sums of the active path.
LayerSumsFunction ActiveLayerSums();

// The rows-at-once layer sums of the active path.
LayerSumsRowsFunction ActiveLayerSumsRows();

// The layer finish (model/packed/finish_layer.h) of the active path.
FinishLayerFunction ActiveFinishLayer();

// The batch logistic (as LogisticOfNetInputs) of the active path.
using LogisticFunction = void (*)(const float* netInputs, float* activations, int count);
LogisticFunction ActiveLogistic();

// The row net inputs (model/packed/finish_layer.h) of the active path.
RowNetInputsFunction ActiveRowNetInputs();

// Whether the active path's batch pass puts the rows in the lanes of its registers (AVX-512).
bool ActiveRowsInLanes();

// The small passes of the active path: read on every pass of a small network, whose whole
// pass is short enough that a call to find them would show, hence inline. Set together with
// the active path; until the first pass has chosen it, a table whose every entry chooses the
// path and then runs the chosen path's pass, so that reading it needs no check.
extern std::atomic<const SmallPasses*> g_activeSmallPasses;
inline const SmallPasses& ActiveSmallPasses() {
    return *g_activeSmallPasses.load(std::memory_order_acquire);
}

// The small pass over a caller's vectors through the active path's table, for evaluations
// that only read the network; false when the layout is not small or the pass refuses (the
// caller then computes another way).
bool SmallPassOnBuffers(const float* inputs, float* hidden, float* outputs,
                        const ComputeLayout* layout, int32_t options);

// "sse2", "avx2" or "avx512".
const char* VectorPathName(VectorPath path);

// Reads a path's name; false for anything else.
bool ParseVectorPath(const char* text, VectorPath* path);

// The path for a VORBIX_VECTOR_PATH value (null: unset) on a machine whose widest is `widest`.
VectorPath ChooseVectorPath(const char* requested, VectorPath widest);

// Test hook: makes the passes use `path` from now on. False, changing nothing, when the machine
// does not support it.
bool ForceVectorPath(VectorPath path);
