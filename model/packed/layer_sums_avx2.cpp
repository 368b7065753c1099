// The layer sums with AVX2: four units per register, two full tiles (eight registers) in flight,
// and the layer's partial tile beside the last ones.
// First, so that its warning settings cover the intrinsics' headers.
#include "model/packed/vector_target.h"

#include <immintrin.h>

#include <cstddef>

#include "model/packed/compute_layout.h"
#include "model/packed/layer_groups.h"
#include "model/packed/layer_sums.h"

namespace {

// K full tiles (four registers each) and Q quads of the partial tile (one register each).
template <int K, int Q> struct Avx2Group {
    static VORBIX_AVX2 void Run(double* sums, bool addToSums, const float* weights,
                                const float* rest, const double* xPairs, int count) {
        constexpr int kFull = 4 * K;
        constexpr int kAll = kFull + Q;
        __m256d acc[kAll > 0 ? kAll : 1];
#pragma GCC unroll 16
        for (int k = 0; k < kAll; ++k)
            acc[k] = addToSums ? _mm256_loadu_pd(sums + 4 * k) : _mm256_setzero_pd();
        const std::size_t tileFloats = static_cast<std::size_t>(kTileUnits) * count;
#pragma GCC unroll 2
        for (int i = 0; i < count; ++i) {
            const __m256d x = _mm256_broadcast_sd(xPairs + 2 * i);
#pragma GCC unroll 4
            for (int t = 0; t < K; ++t) {
                const float* row =
                    weights + t * tileFloats + static_cast<std::size_t>(i) * kTileUnits;
#pragma GCC unroll 4
                for (int q = 0; q < 4; ++q) {
                    const __m256d w = _mm256_cvtps_pd(_mm_loadu_ps(row + 4 * q));
                    acc[4 * t + q] = _mm256_add_pd(acc[4 * t + q], _mm256_mul_pd(w, x));
                }
            }
#pragma GCC unroll 4
            for (int q = 0; q < Q; ++q) {
                const __m256d w = _mm256_cvtps_pd(
                    _mm_loadu_ps(rest + static_cast<std::size_t>(i) * 4 * Q + 4 * q));
                acc[kFull + q] = _mm256_add_pd(acc[kFull + q], _mm256_mul_pd(w, x));
            }
        }
#pragma GCC unroll 16
        for (int k = 0; k < kAll; ++k)
            _mm256_storeu_pd(sums + 4 * k, acc[k]);
    }
};

} // namespace

void LayerSumsAvx2(double* sums, bool addToSums, const float* weights, int units,
                   const double* xPairs, int count) {
    layer_groups::RunLayer<2, Avx2Group>(sums, addToSums, weights, units, xPairs, count);
}

// Row by row: at this width a tile's accumulators already fill the registers.
void LayerSumsRowsAvx2(double* sums, std::size_t sumsStride, bool addToSums, const float* weights,
                       int units, const double* xPairs, std::size_t xStride, int count, int rows) {
    for (int r = 0; r < rows; ++r) {
        LayerSumsAvx2(sums + r * sumsStride, addToSums, weights, units, xPairs + r * xStride,
                      count);
    }
}
