#include "model/packed/compute_layout.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model/fast_exp.h"
#include "model/memory.h"
#include "model/neural.h"
#include "model/packed/finish_layer.h"
#include "model/packed/net_input_pair.h"
#include "model/packed/small_pass.h"
#include "model/packed/vector_path.h"

// Units are computed in tiles of up to sixteen: every unit keeps its own double accumulator and
// adds its terms one at a time in ascending input order, exactly as the plain pass does, so only
// the speed differs (model/packed/layer_sums.h). A tile's weights are stored input by input
// (tile-major, then input, then unit) as floats, so one input meets sixteen weights in a row.
// The last tile of a layer is padded to a multiple of four units with zero weights; padding
// lanes are computed and thrown away.

namespace {

// Hands out runs from one block, each starting on a cache line; first it only counts bytes.
constexpr std::size_t kRunAlignment = 64;

struct Arena {
    unsigned char* next;
    std::size_t used;
    bool overflow;
};

void* Take(Arena* arena, uint64_t count, std::size_t size) {
    const uint64_t limit = SIZE_MAX - kRunAlignment - arena->used;
    if (count > limit / size) {
        arena->overflow = true;
        return nullptr;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * size;
    const std::size_t padded = (bytes + kRunAlignment - 1) / kRunAlignment * kRunAlignment;
    void* run = arena->next == nullptr ? nullptr : arena->next + arena->used;
    arena->used += padded;
    return run;
}

float* TakeFloats(Arena* arena, uint64_t count) {
    return static_cast<float*>(Take(arena, count, sizeof(float)));
}

double* TakeDoubles(Arena* arena, uint64_t count) {
    return static_cast<double*>(Take(arena, count, sizeof(double)));
}

uint64_t Padded(int units) {
    return static_cast<uint64_t>(PaddedUnits(units));
}

// Reserves every array of the layout from the arena (pointers are null while only counting).
void Carve(ComputeLayout* layout, Arena* arena) {
    const uint64_t in = static_cast<uint64_t>(layout->nin);
    const uint64_t hid = Padded(layout->nhid);
    const uint64_t out = Padded(layout->nout);
    layout->hidWeights = TakeFloats(arena, hid * in);
    layout->hidBias = TakeDoubles(arena, hid);
    layout->hidQuad = TakeDoubles(arena, hid);
    layout->outWeights = TakeFloats(arena, out * static_cast<uint64_t>(layout->nhid));
    layout->outDirect = TakeFloats(arena, out * in);
    layout->outBias = TakeDoubles(arena, out);
    layout->outQuad = TakeDoubles(arena, out);
    layout->inputPairs = TakeDoubles(arena, 2 * in);
    layout->hiddenPairs = TakeDoubles(arena, 2 * static_cast<uint64_t>(layout->nhid));
    layout->sums = TakeDoubles(arena, hid > out ? hid : out);
    layout->smallPairs = SmallPassPairs(layout->nhid, layout->nout);
    if (layout->smallPairs != 0) {
        layout->smallHidWeights = TakeDoubles(arena, in * hid);
        layout->smallOutWeights = TakeDoubles(arena, 2 * static_cast<uint64_t>(layout->nhid));
        layout->smallHidBias = TakeFloats(arena, hid);
        layout->smallOutBias = TakeFloats(arena, kQuadUnits);
    } else {
        layout->smallHidWeights = nullptr;
        layout->smallOutWeights = nullptr;
        layout->smallHidBias = nullptr;
        layout->smallOutBias = nullptr;
    }
}

// The small pass's copies, from the layout's own arrays (one tile: the hidden weights are
// already nin rows of the padded hidden count); the weights negated.
void StoreSmallCopies(ComputeLayout* layout) {
    if (layout->smallPairs == 0)
        return;
    const int hid = PaddedUnits(layout->nhid);
    const std::size_t weights = static_cast<std::size_t>(layout->nin) * hid;
    for (std::size_t k = 0; k < weights; ++k)
        layout->smallHidWeights[k] = -static_cast<double>(layout->hidWeights[k]);
    for (int h = 0; h < layout->nhid; ++h) {
        for (int o = 0; o < 2; ++o)
            layout->smallOutWeights[2 * h + o] =
                -static_cast<double>(layout->outWeights[h * kQuadUnits + o]);
    }
    for (int u = 0; u < hid; ++u)
        layout->smallHidBias[u] = static_cast<float>(layout->hidBias[u]);
    for (int o = 0; o < kQuadUnits; ++o)
        layout->smallOutBias[o] = static_cast<float>(layout->outBias[o]);
}

// Copies a row table (units x count, one row per unit) into tile-by-input order.
void StoreTiled(float* tiled, float* const* rows, int units, int count) {
    if (rows == nullptr)
        return; // stays zero
    const int padded = PaddedUnits(units);
    for (int start = 0; start < padded; start += kTileUnits) {
        const int width = padded - start < kTileUnits ? padded - start : kTileUnits;
        float* tile = tiled + static_cast<std::size_t>(start) * count;
        for (int u = start; u < start + width && u < units; ++u) {
            for (int i = 0; i < count; ++i) {
                tile[static_cast<std::size_t>(i) * width + (u - start)] = rows[u][i];
            }
        }
    }
}

void StoreVector(double* to, const float* from, int count) {
    if (from == nullptr)
        return; // stays zero
    for (int i = 0; i < count; ++i)
        to[i] = from[i];
}

// The arrays that the pass reads unconditionally for the network's counts.
bool HasRequiredArrays(const CNeural* net, int nin, int nhid, int nout) {
    if (nin > 0 && net->inputs == nullptr)
        return false;
    if (nhid > 0 && (net->hidden == nullptr || net->hidbias == nullptr))
        return false;
    if (nhid > 0 && nin > 0 && net->w_ih == nullptr)
        return false;
    if (nout > 0 && (net->outputs == nullptr || net->outbias == nullptr))
        return false;
    if (nout > 0 && nhid > 0 && net->w_ho == nullptr)
        return false;
    return true;
}

} // namespace

void FreeComputeLayout(ComputeLayout* layout) {
    if (layout == nullptr)
        return;
    ZeroFree(layout->block);
    ZeroFree(layout);
}

bool ComputeLayoutBytes(int nin, int nhid, int nout, std::size_t* bytes) {
    ComputeLayout shape{};
    shape.nin = CountOrZero(nin);
    shape.nhid = CountOrZero(nhid);
    shape.nout = CountOrZero(nout);
    Arena counting = {nullptr, 0, false};
    Carve(&shape, &counting);
    // Spare bytes so the runs can start on a cache line whatever malloc returns.
    if (counting.overflow)
        return false;
    *bytes = counting.used + kRunAlignment;
    return true;
}

bool BuildComputeLayout(CNeural* net) {
    FreeComputeLayout(net->layout);
    net->layout = nullptr;

    const int nin = CountOrZero(net->nin);
    const int nhid = CountOrZero(net->nhid);
    const int nout = CountOrZero(net->nout);
    if (!HasRequiredArrays(net, nin, nhid, nout))
        return false;
    std::size_t bytes = 0;
    if (!ComputeLayoutBytes(nin, nhid, nout, &bytes))
        return false;

    auto* layout = static_cast<ComputeLayout*>(ZeroAlloc(1, sizeof(ComputeLayout)));
    if (layout == nullptr)
        return false;
    layout->nin = nin;
    layout->nhid = nhid;
    layout->nout = nout;
    layout->block = ZeroAlloc(bytes, 1);
    if (layout->block == nullptr) {
        ZeroFree(layout);
        return false;
    }
    auto address = reinterpret_cast<uintptr_t>(layout->block);
    Arena arena = {reinterpret_cast<unsigned char*>((address + kRunAlignment - 1) &
                                                    ~static_cast<uintptr_t>(kRunAlignment - 1)),
                   0, false};
    Carve(layout, &arena);

    StoreTiled(layout->hidWeights, nin > 0 ? net->w_ih : nullptr, nhid, nin);
    StoreVector(layout->hidBias, net->hidbias, nhid);
    StoreVector(layout->hidQuad, net->hidquad, nhid);
    StoreTiled(layout->outWeights, nhid > 0 ? net->w_ho : nullptr, nout, nhid);
    StoreTiled(layout->outDirect, nin > 0 ? net->w_io : nullptr, nout, nin);
    StoreVector(layout->outBias, net->outbias, nout);
    StoreVector(layout->outQuad, net->outquad, nout);
    StoreSmallCopies(layout);
    net->layout = layout;
    return true;
}

void FinishLayer(const double* sums, int units, const double* bias, const double* quad,
                 bool withQuad, double squares, float* activations) {
    ActiveFinishLayer()(sums, units, bias, quad, withQuad, squares, activations);
}

namespace {

// Doubles rounded up to whole cache lines, so that each work area starts on one.
std::size_t WholeLines(std::size_t doubles) {
    constexpr std::size_t kLine = kRunAlignment / sizeof(double);
    return (doubles + kLine - 1) / kLine * kLine;
}

} // namespace

std::size_t TileWorkDoubles(const ComputeLayout* layout) {
    const std::size_t hid = Padded(layout->nhid);
    const std::size_t out = Padded(layout->nout);
    return WholeLines(2 * static_cast<std::size_t>(layout->nin)) +
           WholeLines(2 * static_cast<std::size_t>(layout->nhid)) +
           WholeLines(hid > out ? hid : out);
}

TileWork CarveTileWork(const ComputeLayout* layout, double* block) {
    TileWork work;
    work.inputPairs = block;
    work.hiddenPairs = work.inputPairs + WholeLines(2 * static_cast<std::size_t>(layout->nin));
    work.sums = work.hiddenPairs + WholeLines(2 * static_cast<std::size_t>(layout->nhid));
    return work;
}

void TiledPassOn(const ComputeLayout* layout, int32_t options, const float* inputs, float* hidden,
                 float* outputs, const TileWork& work, bool inputPairsReady) {
    const int nin = layout->nin;
    const int nhid = layout->nhid;
    const int nout = layout->nout;
    const LayerSumsFunction layerSums = ActiveLayerSums();
    if (!inputPairsReady) {
        double* inputPairs = work.inputPairs;
        for (int i = 0; i < nin; ++i)
            _mm_store_pd(inputPairs + 2 * i, _mm_set1_pd(inputs[i]));
    }
    const double squares = SquaredInputsSum(inputs, nin, options);
    double* sums = work.sums;

    if (nhid > 0) {
        layerSums(sums, false, layout->hidWeights, PaddedUnits(nhid), work.inputPairs, nin);
        FinishLayer(sums, nhid, layout->hidBias, layout->hidQuad, (options & kOptHiddenQuad) != 0,
                    squares, hidden);
    }
    for (int h = 0; h < nhid; ++h)
        _mm_store_pd(work.hiddenPairs + 2 * h, _mm_set1_pd(hidden[h]));

    if (nout == 0)
        return;
    const int paddedOut = PaddedUnits(nout);
    layerSums(sums, false, layout->outWeights, paddedOut, work.hiddenPairs, nhid);
    if ((options & kOptDirect) && nin > 0) {
        for (int u = 0; u < paddedOut; u += 2)
            _mm_storeu_pd(sums + u, RoundToSingle(_mm_loadu_pd(sums + u)));
        layerSums(sums, true, layout->outDirect, paddedOut, work.inputPairs, nin);
    }
    FinishLayer(sums, nout, layout->outBias, layout->outQuad, (options & kOptOutputQuad) != 0,
                squares, outputs);
}

void TiledPass(CNeural* net, ComputeLayout* layout, int32_t options) {
    TiledPassOn(layout, options, net->inputs, net->hidden, net->outputs,
                TileWork{layout->inputPairs, layout->hiddenPairs, layout->sums}, false);
}
