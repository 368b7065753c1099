// The layer sums with AVX-512: eight units per register, four full tiles (eight registers) in
// flight, and the layer's partial tile beside the last ones (four units per register).
// GCC 12's AVX-512 intrinsics start some results from a deliberately undefined register, which
// its own warning then reports once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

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

// R rows through one tile of Q quads (Q = 4: a full tile, two registers per row; otherwise one
// 256-bit register per quad and row). Each weight is loaded and widened once for all R rows.
template <int R, int Q> struct RowsTile {
    static VORBIX_AVX512 void Run(double* sums, std::size_t sumsStride, bool addToSums,
                                  const float* tile, const double* xPairs, std::size_t xStride,
                                  int count) {
        if (Q == 4) {
            __m512d acc[R][2];
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
#pragma GCC unroll 2
                for (int k = 0; k < 2; ++k) {
                    acc[r][k] = addToSums ? _mm512_loadu_pd(sums + r * sumsStride + 8 * k)
                                          : _mm512_setzero_pd();
                }
            }
#pragma GCC unroll 2
            for (int i = 0; i < count; ++i) {
                const float* row = tile + static_cast<std::size_t>(i) * kTileUnits;
                const __m512d low = _mm512_cvtps_pd(_mm256_loadu_ps(row));
                const __m512d high = _mm512_cvtps_pd(_mm256_loadu_ps(row + 8));
#pragma GCC unroll 4
                for (int r = 0; r < R; ++r) {
                    const __m512d x = _mm512_set1_pd(xPairs[r * xStride + 2 * i]);
                    acc[r][0] = _mm512_add_pd(acc[r][0], _mm512_mul_pd(low, x));
                    acc[r][1] = _mm512_add_pd(acc[r][1], _mm512_mul_pd(high, x));
                }
            }
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
                _mm512_storeu_pd(sums + r * sumsStride, acc[r][0]);
                _mm512_storeu_pd(sums + r * sumsStride + 8, acc[r][1]);
            }
        } else {
            constexpr int kQ = Q < 4 ? Q : 1;
            __m256d acc[R][kQ];
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
#pragma GCC unroll 4
                for (int q = 0; q < kQ; ++q) {
                    acc[r][q] = addToSums ? _mm256_loadu_pd(sums + r * sumsStride + 4 * q)
                                          : _mm256_setzero_pd();
                }
            }
#pragma GCC unroll 2
            for (int i = 0; i < count; ++i) {
                __m256d w[kQ];
#pragma GCC unroll 4
                for (int q = 0; q < kQ; ++q)
                    w[q] = _mm256_cvtps_pd(
                        _mm_loadu_ps(tile + static_cast<std::size_t>(i) * 4 * kQ + 4 * q));
#pragma GCC unroll 4
                for (int r = 0; r < R; ++r) {
                    const __m256d x = _mm256_set1_pd(xPairs[r * xStride + 2 * i]);
#pragma GCC unroll 4
                    for (int q = 0; q < kQ; ++q)
                        acc[r][q] = _mm256_add_pd(acc[r][q], _mm256_mul_pd(w[q], x));
                }
            }
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
#pragma GCC unroll 4
                for (int q = 0; q < kQ; ++q)
                    _mm256_storeu_pd(sums + r * sumsStride + 4 * q, acc[r][q]);
            }
        }
    }
};

constexpr int kRowsAtOnce = 4;

template <int R>
void RowsOfTile(int quads, double* sums, std::size_t sumsStride, bool addToSums, const float* tile,
                const double* xPairs, std::size_t xStride, int count) {
    switch (quads) {
    case 1:
        RowsTile<R, 1>::Run(sums, sumsStride, addToSums, tile, xPairs, xStride, count);
        break;
    case 2:
        RowsTile<R, 2>::Run(sums, sumsStride, addToSums, tile, xPairs, xStride, count);
        break;
    case 3:
        RowsTile<R, 3>::Run(sums, sumsStride, addToSums, tile, xPairs, xStride, count);
        break;
    default:
        RowsTile<R, 4>::Run(sums, sumsStride, addToSums, tile, xPairs, xStride, count);
        break;
    }
}

} // namespace

void LayerSumsRowsAvx512(double* sums, std::size_t sumsStride, bool addToSums, const float* weights,
                         int units, const double* xPairs, std::size_t xStride, int count,
                         int rows) {
    for (int start = 0; start < units; start += kTileUnits) {
        const int width = units - start < kTileUnits ? units - start : kTileUnits;
        const int quads = width / kQuadUnits;
        const float* tile = weights + static_cast<std::size_t>(start) * count;
        for (int r = 0; r < rows; r += kRowsAtOnce) {
            double* rowSums = sums + r * sumsStride + start;
            const double* rowX = xPairs + r * xStride;
            switch (rows - r < kRowsAtOnce ? rows - r : kRowsAtOnce) {
            case 1:
                RowsOfTile<1>(quads, rowSums, sumsStride, addToSums, tile, rowX, xStride, count);
                break;
            case 2:
                RowsOfTile<2>(quads, rowSums, sumsStride, addToSums, tile, rowX, xStride, count);
                break;
            case 3:
                RowsOfTile<3>(quads, rowSums, sumsStride, addToSums, tile, rowX, xStride, count);
                break;
            default:
                RowsOfTile<kRowsAtOnce>(quads, rowSums, sumsStride, addToSums, tile, rowX, xStride,
                                        count);
                break;
            }
        }
    }
}

void LayerSumsAvx512(double* sums, bool addToSums, const float* weights, int units,
                     const double* xPairs, int count) {
    layer_groups::RunLayer<4, Avx512Group>(sums, addToSums, weights, units, xPairs, count);
}
