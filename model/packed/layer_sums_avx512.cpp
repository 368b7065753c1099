// The layer sums with AVX-512: eight units per register, four full tiles (eight registers) in
// flight, and the layer's partial tile beside the last ones (four units per register).
// GCC 12's AVX-512 intrinsics start some results from a deliberately undefined register, which
// its own warning then reports once they are inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <cstddef>

#include "model/packed/compute_layout.h"
#include "model/packed/layer_groups.h"
#include "model/packed/layer_sums.h"

namespace {

// AVX-512F only; its 256-bit forms are AVX's, so the partial tile needs nothing more.
#define VORBIX_AVX512 __attribute__((target("avx512f")))

// K full tiles (two registers each) and Q quads of the partial tile (one 256-bit register each).
template <int K, int Q> struct Avx512Group {
    static VORBIX_AVX512 void Run(double* sums, bool addToSums, const float* weights,
                                  const float* rest, const double* xPairs, int count) {
        constexpr int kFull = 2 * K;
        __m512d acc[kFull > 0 ? kFull : 1];
        __m256d part[Q > 0 ? Q : 1];
#pragma GCC unroll 8
        for (int k = 0; k < kFull; ++k)
            acc[k] = addToSums ? _mm512_loadu_pd(sums + 8 * k) : _mm512_setzero_pd();
#pragma GCC unroll 4
        for (int q = 0; q < Q; ++q) {
            part[q] = addToSums ? _mm256_loadu_pd(sums + 8 * kFull + 4 * q) : _mm256_setzero_pd();
        }
        const std::size_t tileFloats = static_cast<std::size_t>(kTileUnits) * count;
#pragma GCC unroll 2
        for (int i = 0; i < count; ++i) {
            const __m512d x = _mm512_set1_pd(xPairs[2 * i]);
#pragma GCC unroll 4
            for (int t = 0; t < K; ++t) {
                const float* row =
                    weights + t * tileFloats + static_cast<std::size_t>(i) * kTileUnits;
                const __m512d low = _mm512_cvtps_pd(_mm256_loadu_ps(row));
                const __m512d high = _mm512_cvtps_pd(_mm256_loadu_ps(row + 8));
                acc[2 * t] = _mm512_add_pd(acc[2 * t], _mm512_mul_pd(low, x));
                acc[2 * t + 1] = _mm512_add_pd(acc[2 * t + 1], _mm512_mul_pd(high, x));
            }
            const __m256d x4 = _mm512_castpd512_pd256(x);
#pragma GCC unroll 4
            for (int q = 0; q < Q; ++q) {
                const __m256d w = _mm256_cvtps_pd(
                    _mm_loadu_ps(rest + static_cast<std::size_t>(i) * 4 * Q + 4 * q));
                part[q] = _mm256_add_pd(part[q], _mm256_mul_pd(w, x4));
            }
        }
#pragma GCC unroll 8
        for (int k = 0; k < kFull; ++k)
            _mm512_storeu_pd(sums + 8 * k, acc[k]);
#pragma GCC unroll 4
        for (int q = 0; q < Q; ++q)
            _mm256_storeu_pd(sums + 8 * kFull + 4 * q, part[q]);
    }
};

} // namespace

void LayerSumsAvx512(double* sums, bool addToSums, const float* weights, int units,
                     const double* xPairs, int count) {
    layer_groups::RunLayer<4, Avx512Group>(sums, addToSums, weights, units, xPairs, count);
}
