#include "model/packed/compute_layout.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model/fast_exp.h"
#include "model/memory.h"
#include "model/neural.h"
#include "model/packed/net_input_pair.h"
#include "model/packed/small_pass.h"

// Units are computed in tiles of up to eight, two per SSE2 register: every unit keeps its own
// double accumulator and adds its terms one at a time in ascending input order, exactly as the
// plain pass does, so only the speed differs. A tile's weights are stored input by input
// (tile-major, then input, then unit) as doubles, so one input meets eight weights in a row.
// The last tile of a layer is padded to an even width with zero weights; padding lanes are
// computed and thrown away.

namespace {

constexpr int kTileUnits = 8;
constexpr int kMaxPairs = kTileUnits / 2;

int PaddedToEven(int count) {
    return count + (count & 1);
}

} // namespace

namespace {

// Hands out 16-byte aligned runs of doubles from one block; first it only counts.
struct DoubleArena {
    double* next;
    std::size_t used;
    bool overflow;
};

double* Take(DoubleArena* arena, uint64_t count) {
    count += count & 1; // keep every run 16-byte aligned
    if (count > SIZE_MAX / sizeof(double) - arena->used) {
        arena->overflow = true;
        return nullptr;
    }
    double* run = arena->next == nullptr ? nullptr : arena->next + arena->used;
    arena->used += static_cast<std::size_t>(count);
    return run;
}

uint64_t Padded(int units) {
    return static_cast<uint64_t>(PaddedToEven(units));
}

// Reserves every array of the layout from the arena (pointers are null while only counting).
void Carve(ComputeLayout* layout, DoubleArena* arena) {
    const uint64_t in = static_cast<uint64_t>(layout->nin);
    const uint64_t hid = Padded(layout->nhid);
    const uint64_t out = Padded(layout->nout);
    layout->hidWeights = Take(arena, hid * in);
    layout->hidBias = Take(arena, hid);
    layout->hidQuad = Take(arena, hid);
    layout->outWeights = Take(arena, out * static_cast<uint64_t>(layout->nhid));
    layout->outDirect = Take(arena, out * in);
    layout->outBias = Take(arena, out);
    layout->outQuad = Take(arena, out);
    layout->inputPairs = Take(arena, 2 * in);
    layout->hiddenPairs = Take(arena, 2 * static_cast<uint64_t>(layout->nhid));
}

// Copies a row table (units x count, one row per unit) into tile-by-input order.
void StoreTiled(double* tiled, float* const* rows, int units, int count) {
    if (rows == nullptr)
        return; // stays zero
    const int padded = PaddedToEven(units);
    for (int start = 0; start < padded; start += kTileUnits) {
        const int width = padded - start < kTileUnits ? padded - start : kTileUnits;
        double* tile = tiled + static_cast<std::size_t>(start) * count;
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

// acc[p] += weights * x for `count` inputs in ascending order; the tile is Pairs*2 units wide.
// The accumulators are named, not an array, so that they stay in registers.
// Unrolled twice (the same additions in the same order): with a body of one input, a large
// network's pass took up to 8% longer or shorter with nothing but where the linker put the loop.
template <int Pairs>
void AccumulateTile(__m128d* acc, const double* weights, const double* xPairs, int count) {
    __m128d a0 = acc[0];
    __m128d a1 = Pairs > 1 ? acc[1] : _mm_setzero_pd();
    __m128d a2 = Pairs > 2 ? acc[2] : _mm_setzero_pd();
    __m128d a3 = Pairs > 3 ? acc[3] : _mm_setzero_pd();
    const double* row = weights;
#pragma GCC unroll 2
    for (int i = 0; i < count; ++i, row += 2 * Pairs) {
        const __m128d x = _mm_load_pd(xPairs + 2 * i);
        a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_load_pd(row), x));
        if (Pairs > 1)
            a1 = _mm_add_pd(a1, _mm_mul_pd(_mm_load_pd(row + 2), x));
        if (Pairs > 2)
            a2 = _mm_add_pd(a2, _mm_mul_pd(_mm_load_pd(row + 4), x));
        if (Pairs > 3)
            a3 = _mm_add_pd(a3, _mm_mul_pd(_mm_load_pd(row + 6), x));
    }
    acc[0] = a0;
    if (Pairs > 1)
        acc[1] = a1;
    if (Pairs > 2)
        acc[2] = a2;
    if (Pairs > 3)
        acc[3] = a3;
}

void Accumulate(__m128d* acc, int pairs, const double* weights, const double* xPairs, int count) {
    switch (pairs) {
    case 1:
        AccumulateTile<1>(acc, weights, xPairs, count);
        break;
    case 2:
        AccumulateTile<2>(acc, weights, xPairs, count);
        break;
    case 3:
        AccumulateTile<3>(acc, weights, xPairs, count);
        break;
    default:
        AccumulateTile<kMaxPairs>(acc, weights, xPairs, count);
        break;
    }
}

// Finishes a tile's net inputs into n (two floats per pair).
void NetInputs(float* n, const __m128d* acc, int pairs, const double* bias, const double* quad,
               bool withQuad, double squares) {
    const __m128d q = _mm_set1_pd(squares);
    for (int p = 0; p < pairs; ++p) {
        const __m128 pair =
            NetInputPair(acc[p], _mm_load_pd(bias + 2 * p), _mm_load_pd(quad + 2 * p), withQuad, q);
        const double twoFloats = _mm_cvtsd_f64(_mm_castps_pd(pair));
        std::memcpy(n + 2 * p, &twoFloats, sizeof twoFloats); // no alignment needed
    }
}

} // namespace

void FreeComputeLayout(ComputeLayout* layout) {
    if (layout == nullptr)
        return;
    ZeroFree(layout->block);
    ZeroFree(layout);
}

bool ComputeLayoutDoubles(int nin, int nhid, int nout, std::size_t* doubles) {
    ComputeLayout shape{};
    shape.nin = CountOrZero(nin);
    shape.nhid = CountOrZero(nhid);
    shape.nout = CountOrZero(nout);
    DoubleArena counting = {nullptr, 0, false};
    Carve(&shape, &counting);
    // Two spare doubles so the runs can start on a 16-byte boundary whatever malloc returns.
    if (counting.overflow || counting.used > SIZE_MAX / sizeof(double) - 2)
        return false;
    *doubles = counting.used + 2;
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
    std::size_t doubles = 0;
    if (!ComputeLayoutDoubles(nin, nhid, nout, &doubles))
        return false;

    auto* layout = static_cast<ComputeLayout*>(ZeroAlloc(1, sizeof(ComputeLayout)));
    if (layout == nullptr)
        return false;
    layout->nin = nin;
    layout->nhid = nhid;
    layout->nout = nout;
    layout->block = ZeroAlloc(doubles, sizeof(double));
    if (layout->block == nullptr) {
        ZeroFree(layout);
        return false;
    }
    auto address = reinterpret_cast<uintptr_t>(layout->block);
    DoubleArena arena = {reinterpret_cast<double*>((address + 15) & ~static_cast<uintptr_t>(15)), 0,
                         false};
    Carve(layout, &arena);

    StoreTiled(layout->hidWeights, nin > 0 ? net->w_ih : nullptr, nhid, nin);
    StoreVector(layout->hidBias, net->hidbias, nhid);
    StoreVector(layout->hidQuad, net->hidquad, nhid);
    StoreTiled(layout->outWeights, nhid > 0 ? net->w_ho : nullptr, nout, nhid);
    StoreTiled(layout->outDirect, nin > 0 ? net->w_io : nullptr, nout, nin);
    StoreVector(layout->outBias, net->outbias, nout);
    StoreVector(layout->outQuad, net->outquad, nout);
    layout->smallPairs = SmallPassPairs(nhid, nout);
    net->layout = layout;
    return true;
}

void TiledPass(CNeural* net, ComputeLayout* layout, int32_t options) {
    const int nin = layout->nin;
    const int nhid = layout->nhid;
    const int nout = layout->nout;
    for (int i = 0; i < nin; ++i)
        _mm_store_pd(layout->inputPairs + 2 * i, _mm_set1_pd(net->inputs[i]));
    const double squares = SquaredInputsSum(net->inputs, nin, options);

    float n[kTileUnits];
    for (int start = 0; start < nhid; start += kTileUnits) {
        const int units = nhid - start < kTileUnits ? nhid - start : kTileUnits;
        const int pairs = (units + 1) / 2;
        __m128d acc[kMaxPairs] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(),
                                  _mm_setzero_pd()};
        Accumulate(acc, pairs, layout->hidWeights + static_cast<std::size_t>(start) * nin,
                   layout->inputPairs, nin);
        NetInputs(n, acc, pairs, layout->hidBias + start, layout->hidQuad + start,
                  (options & kOptHiddenQuad) != 0, squares);
        float* hidden = net->hidden + start;
        LogisticOfNetInputs(n, hidden, units);
        for (int u = 0; u < units; ++u) {
            _mm_store_pd(layout->hiddenPairs + 2 * (start + u), _mm_set1_pd(hidden[u]));
        }
    }

    for (int start = 0; start < nout; start += kTileUnits) {
        const int units = nout - start < kTileUnits ? nout - start : kTileUnits;
        const int pairs = (units + 1) / 2;
        __m128d acc[kMaxPairs] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(),
                                  _mm_setzero_pd()};
        Accumulate(acc, pairs, layout->outWeights + static_cast<std::size_t>(start) * nhid,
                   layout->hiddenPairs, nhid);
        if ((options & kOptDirect) && nin > 0) {
            for (int p = 0; p < pairs; ++p)
                acc[p] = RoundToSingle(acc[p]);
            Accumulate(acc, pairs, layout->outDirect + static_cast<std::size_t>(start) * nin,
                       layout->inputPairs, nin);
        }
        NetInputs(n, acc, pairs, layout->outBias + start, layout->outQuad + start,
                  (options & kOptOutputQuad) != 0, squares);
        LogisticOfNetInputs(n, net->outputs + start, units);
    }
}
