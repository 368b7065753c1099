// The layer sums with SSE2: one tile at a time, two units per register, eight registers for a
// full tile of sixteen units.
#include <emmintrin.h>

#include <cstddef>

#include "model/packed/compute_layout.h"
#include "model/packed/layer_sums.h"

namespace {

// A tile of 4 * Quads units. The accumulators are named by index into arrays of constant size
// in fully unrolled loops, so they stay in registers. Unrolled twice (the same additions in the
// same order), so that the loop's speed does not hang on where the linker places it.
template <int Quads>
void TileSums(double* sums, bool addToSums, const float* weights, const double* xPairs, int count) {
    __m128d acc[2 * Quads];
#pragma GCC unroll 8
    for (int k = 0; k < 2 * Quads; ++k)
        acc[k] = addToSums ? _mm_loadu_pd(sums + 2 * k) : _mm_setzero_pd();
    const float* row = weights;
#pragma GCC unroll 2
    for (int i = 0; i < count; ++i, row += 4 * Quads) {
        const __m128d x = _mm_loadu_pd(xPairs + 2 * i);
#pragma GCC unroll 4
        for (int q = 0; q < Quads; ++q) {
            const __m128 w = _mm_loadu_ps(row + 4 * q);
            const __m128d low = _mm_cvtps_pd(w);
            const __m128d high = _mm_cvtps_pd(_mm_movehl_ps(w, w));
            acc[2 * q] = _mm_add_pd(acc[2 * q], _mm_mul_pd(low, x));
            acc[2 * q + 1] = _mm_add_pd(acc[2 * q + 1], _mm_mul_pd(high, x));
        }
    }
#pragma GCC unroll 8
    for (int k = 0; k < 2 * Quads; ++k)
        _mm_storeu_pd(sums + 2 * k, acc[k]);
}

} // namespace

void LayerSumsSse2(double* sums, bool addToSums, const float* weights, int units,
                   const double* xPairs, int count) {
    for (int start = 0; start < units; start += kTileUnits) {
        const int width = units - start < kTileUnits ? units - start : kTileUnits;
        const float* tile = weights + static_cast<std::size_t>(start) * count;
        switch (width / kQuadUnits) {
        case 1:
            TileSums<1>(sums + start, addToSums, tile, xPairs, count);
            break;
        case 2:
            TileSums<2>(sums + start, addToSums, tile, xPairs, count);
            break;
        case 3:
            TileSums<3>(sums + start, addToSums, tile, xPairs, count);
            break;
        default:
            TileSums<4>(sums + start, addToSums, tile, xPairs, count);
            break;
        }
    }
}

// Row by row: at this width a tile's accumulators already fill the registers.
void LayerSumsRowsSse2(double* sums, std::size_t sumsStride, bool addToSums, const float* weights,
                       int units, const double* xPairs, std::size_t xStride, int count, int rows) {
    for (int r = 0; r < rows; ++r) {
        LayerSumsSse2(sums + r * sumsStride, addToSums, weights, units, xPairs + r * xStride,
                      count);
    }
}
