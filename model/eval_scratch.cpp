#include "model/eval_scratch.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/data_mat.h"
#include "model/memory.h"
#include "model/neural.h"
#include "model/packed/compute_layout.h"
#include "model/packed/packed_pass.h"

namespace {

// Threads write their scratch at every evaluation. Blocks that two threads write must not share
// a cache line, or every evaluation would pull the line from the other core: each block ends in
// at least a cache line that nobody writes (a heap shared by the threads may place another
// thread's block right behind it).
constexpr int32_t kTrailingFloats = 16;

// Makes *array hold at least `count` floats (at least one), keeping it when it already does.
bool Reserve(float** array, int32_t* room, int32_t count) {
    const int32_t wanted = count > 1 ? count : 1;
    if (*array != nullptr && *room >= wanted)
        return true;
    if (wanted > INT32_MAX - kTrailingFloats)
        return false;
    float* grown = alloc_floats(wanted + kTrailingFloats);
    if (grown == nullptr)
        return false;
    ZeroFree(*array);
    *array = grown;
    *room = wanted;
    return true;
}

// The tile pass's work areas for the layout, grown when the layout needs more; null when memory
// is short. Each block is followed by a cache line that the pass never writes. The areas carved
// last are used again while the counts are the same: worksheets call one network call after
// call.
const TileWork* TileWorkFor(const ComputeLayout* layout, EvalScratch* scratch) {
    if (scratch->tileWork != nullptr && scratch->tileCounts[0] == layout->nin &&
        scratch->tileCounts[1] == layout->nhid && scratch->tileCounts[2] == layout->nout) {
        return &scratch->tiles;
    }
    const std::size_t wanted = TileWorkDoubles(layout);
    if (scratch->tileWork == nullptr || scratch->tileWorkRoom < wanted) {
        constexpr std::size_t kLineDoubles = 8;
        void* block = ZeroAlloc(wanted + 2 * kLineDoubles + kTrailingFloats, sizeof(double));
        if (block == nullptr)
            return nullptr;
        ZeroFree(scratch->tileBlock);
        const auto address = reinterpret_cast<uintptr_t>(block);
        scratch->tileBlock = block;
        scratch->tileWork = reinterpret_cast<double*>((address + 63) & ~static_cast<uintptr_t>(63));
        scratch->tileWorkRoom = wanted;
    }
    scratch->tiles = CarveTileWork(layout, scratch->tileWork);
    scratch->tileCounts[0] = layout->nin;
    scratch->tileCounts[1] = layout->nhid;
    scratch->tileCounts[2] = layout->nout;
    return &scratch->tiles;
}

} // namespace

double* ScratchInputPairs(const CNeural* net, EvalScratch* scratch) {
    const ComputeLayout* layout = net->layout;
    if (!LayoutFitsNet(layout, net) || layout->smallPairs != 0)
        return nullptr;
    const TileWork* tiles = TileWorkFor(layout, scratch);
    return tiles != nullptr ? tiles->inputPairs : nullptr;
}

bool ReserveScratchInputs(EvalScratch* scratch, int32_t count) {
    return Reserve(&scratch->inputs, &scratch->inputRoom, count);
}

double ComputeOutputScratch(CNeural* net, EvalScratch* scratch) {
    if (!scratch->inputsReady || scratch->inputRoom < CountOrZero(net->nin) ||
        !Reserve(&scratch->outputs, &scratch->outputRoom, CountOrZero(net->nout))) {
        return std::nan("");
    }
    if (!Reserve(&scratch->hidden, &scratch->hiddenRoom, CountOrZero(net->nhid)))
        return std::nan("");
    // The single evaluation's own passes on the scratch vectors: the small pass for a small
    // network, else (or when the small pass refuses) the tile pass; the reference pass when the
    // network has no layout of its shape or the work areas cannot be had. All give the bits of
    // the pass on the network's own vectors.
    const ComputeLayout* layout = net->layout;
    const int32_t options = net->params != nullptr ? net->params->options : 0;
    const bool fits = LayoutFitsNet(layout, net);
    const bool small =
        fits && layout->smallPairs != 0 &&
        SmallPassOnBuffers(scratch->inputs, scratch->hidden, scratch->outputs, layout, options);
    if (!small) {
        const TileWork* tiles = fits ? TileWorkFor(layout, scratch) : nullptr;
        if (tiles != nullptr) {
            TiledPassOn(layout, options, scratch->inputs, scratch->hidden, scratch->outputs, *tiles,
                        scratch->readyPairs == tiles->inputPairs);
        } else {
            ReferencePass(net, scratch->inputs, scratch->hidden, scratch->outputs);
        }
    }
    return UnscaleValue(net->datamat, scratch->outputs[0], 'O', 0);
}

EvalStatus EvaluateNumbersScratch(CNeural* net, const double* values, int count, double* result,
                                  EvalScratch* scratch) {
    PutInputs(BeginScratchInputs(net, scratch), values, count);
    if (count != net->nin)
        return EvalStatus::CountMismatch;
    *result = ComputeOutputScratch(net, scratch);
    return EvalStatus::Ok;
}

void FreeEvalScratch(EvalScratch* scratch) {
    ZeroFree(scratch->inputs);
    ZeroFree(scratch->hidden);
    ZeroFree(scratch->outputs);
    ZeroFree(scratch->tileBlock);
    std::memset(static_cast<void*>(scratch), 0, sizeof *scratch);
}
