// The layer sums with AVX-512: eight units per register, four full tiles (eight registers) in
// flight, and the layer's partial tile beside the last ones (eight units per register, a lone
// quad in a 256-bit one).
// First, so that its warning settings cover the intrinsics' headers.
#include "model/packed/vector_target.h"

#include <immintrin.h>

#include <cstddef>

#include "model/packed/compute_layout.h"
#include "model/packed/layer_groups.h"
#include "model/packed/layer_sums.h"

namespace {

// AVX-512F only (VORBIX_AVX512): its 256-bit forms are AVX's, so the partial tile needs nothing
// more.

// K full tiles (two registers each) and Q quads of the partial tile: its first eight units in
// one more register when Q >= 2, a lone quad (Q odd) in a 256-bit one. A conversion widens
// eight floats for the cost of four, so pairs of quads go together.
template <int K, int Q> struct Avx512Group {
    // sums holds the 16 * K units of the full tiles, then the 4 * Q units of the partial tile.
    // rest is read only when Q > 0, which is why RunLayer can pass nullptr with Q = 0. With count
    // 0 the sums are set to 0, or stay as they were under addToSums.
    static VORBIX_AVX512 void Run(double* sums, bool addToSums, const float* weights,
                                  const float* rest, const double* xPairs, int count) {
        constexpr int kFull = 2 * K;
        constexpr bool kEight = Q >= 2;
        constexpr bool kFour = Q % 2 == 1;
        // K = 1, Q = 3: the full tile fills sums 0..15, the eight-unit register 16..23, and the
        // lone quad starts at 24. With Q = 1 there is no eight-unit register and the quad starts
        // at 16.
        constexpr int kFourAt = 8 * kFull + (kEight ? 8 : 0); // the lone quad's first sum
        // An array may not have zero elements, so K = 0 still declares one; no loop touches it
        // then.
        __m512d acc[kFull > 0 ? kFull : 1];
        __m512d eight = _mm512_setzero_pd();
        __m256d four = _mm256_setzero_pd();
#pragma GCC unroll 8
        for (int k = 0; k < kFull; ++k)
            acc[k] = addToSums ? _mm512_loadu_pd(sums + 8 * k) : _mm512_setzero_pd();
        if (kEight && addToSums)
            eight = _mm512_loadu_pd(sums + 8 * kFull);
        if (kFour && addToSums)
            four = _mm256_loadu_pd(sums + kFourAt);
        const std::size_t tileFloats = static_cast<std::size_t>(kTileUnits) * count;
#pragma GCC unroll 2
        for (int i = 0; i < count; ++i) {
            // xPairs stores each x twice, so input i sits at 2 * i; one copy is enough to fill all
            // eight lanes.
            const __m512d x = _mm512_set1_pd(xPairs[2 * i]);
#pragma GCC unroll 4
            for (int t = 0; t < K; ++t) {
                // Tiles follow each other whole, each with 16 floats per input. With count 10,
                // tile 1 and input 3 the row starts at 160 + 48 = 208.
                const float* row =
                    weights + t * tileFloats + static_cast<std::size_t>(i) * kTileUnits;
                const __m512d low = _mm512_cvtps_pd(_mm256_loadu_ps(row));
                const __m512d high = _mm512_cvtps_pd(_mm256_loadu_ps(row + 8));
                // The multiply and the add round separately. A fused step would round once and
                // could change the last bits, and the result would no longer match the other
                // vector widths.
                acc[2 * t] = _mm512_add_pd(acc[2 * t], _mm512_mul_pd(low, x));
                acc[2 * t + 1] = _mm512_add_pd(acc[2 * t + 1], _mm512_mul_pd(high, x));
            }
            // The partial tile is packed to its own width, 4 * Q floats per input, not 16. With Q
            // = 3 and i = 2, part starts at float 24: the eight-unit register reads 24..31 and the
            // quad 32..35.
            const float* part = rest + static_cast<std::size_t>(i) * 4 * Q;
            if (kEight) {
                const __m512d w = _mm512_cvtps_pd(_mm256_loadu_ps(part));
                eight = _mm512_add_pd(eight, _mm512_mul_pd(w, x));
            }
            if (kFour) {
                const __m256d w = _mm256_cvtps_pd(_mm_loadu_ps(part + (kEight ? 8 : 0)));
                // All lanes of x are equal, so its lower half serves as the four-lane factor
                // without another broadcast.
                four = _mm256_add_pd(four, _mm256_mul_pd(w, _mm512_castpd512_pd256(x)));
            }
        }
#pragma GCC unroll 8
        // Each result goes back to the place its start value was loaded from. Nothing is written
        // to sums before this point, so the input loop works on registers alone.
        for (int k = 0; k < kFull; ++k)
            _mm512_storeu_pd(sums + 8 * k, acc[k]);
        if (kEight)
            _mm512_storeu_pd(sums + 8 * kFull, eight);
        if (kFour)
            _mm256_storeu_pd(sums + kFourAt, four);
    }
};

// R rows through one tile of Q quads (Q = 4: a full tile, two registers per row; otherwise one
// 256-bit register per quad and row). Each weight is loaded and widened once for all R rows.
// Row r's x value of input i is x[r * rowStep + i * inputStep].
template <int R, int Q> struct RowsTile {
    // Each row has its own accumulators and takes its terms in ascending input order, so sharing
    // the weights with other rows does not change its bits. The two steps let the same code read x
    // pairs (rows far apart, inputs 2 apart) and lanes (rows 1 apart, inputs a whole lane stride
    // apart).
    static VORBIX_AVX512 void Run(double* sums, std::size_t sumsStride, bool addToSums,
                                  const float* tile, const double* x, std::size_t rowStep,
                                  std::size_t inputStep, int count) {
        // Q is a constant, but this is a plain if, so both branches must compile for every Q from
        // 1 to 4 although just one of them runs.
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
                // Widened here, outside the row loop, so that R rows pay for one load and one
                // conversion of each half tile.
                const __m512d low = _mm512_cvtps_pd(_mm256_loadu_ps(row));
                const __m512d high = _mm512_cvtps_pd(_mm256_loadu_ps(row + 8));
#pragma GCC unroll 4
                for (int r = 0; r < R; ++r) {
                    const __m512d xr = _mm512_set1_pd(x[r * rowStep + i * inputStep]);
                    acc[r][0] = _mm512_add_pd(acc[r][0], _mm512_mul_pd(low, xr));
                    acc[r][1] = _mm512_add_pd(acc[r][1], _mm512_mul_pd(high, xr));
                }
            }
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
                _mm512_storeu_pd(sums + r * sumsStride, acc[r][0]);
                _mm512_storeu_pd(sums + r * sumsStride + 8, acc[r][1]);
            }
        } else {
            // For Q = 4 this branch compiles but does not run; kQ = 1 then merely gives its arrays
            // a valid size. For Q = 1..3, kQ equals Q and is also the packed width of the tile in
            // quads.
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
                // The weights of input i for all quads, widened once and then used by each of the
                // R rows below.
                __m256d w[kQ];
#pragma GCC unroll 4
                for (int q = 0; q < kQ; ++q)
                    w[q] = _mm256_cvtps_pd(
                        _mm_loadu_ps(tile + static_cast<std::size_t>(i) * 4 * kQ + 4 * q));
#pragma GCC unroll 4
                for (int r = 0; r < R; ++r) {
                    const __m256d xr = _mm256_set1_pd(x[r * rowStep + i * inputStep]);
#pragma GCC unroll 4
                    for (int q = 0; q < kQ; ++q)
                        acc[r][q] = _mm256_add_pd(acc[r][q], _mm256_mul_pd(w[q], xr));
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

// The switch in RowsOfLayer lists the remainders 1 to 3 by hand and sends all else to this size. A
// larger value needs more cases there: with 6, a remainder of 4 rows would run as 6 and go past
// the last row.
constexpr int kRowsAtOnce = 4;

// Turns the run-time quad count into a template argument. The default is the full tile of four
// quads, and a count of 0 would land there too, so the units of a layer must be padded to whole
// quads.
template <int R>
void RowsOfTile(int quads, double* sums, std::size_t sumsStride, bool addToSums, const float* tile,
                const double* x, std::size_t rowStep, std::size_t inputStep, int count) {
    switch (quads) {
    case 1:
        RowsTile<R, 1>::Run(sums, sumsStride, addToSums, tile, x, rowStep, inputStep, count);
        break;
    case 2:
        RowsTile<R, 2>::Run(sums, sumsStride, addToSums, tile, x, rowStep, inputStep, count);
        break;
    case 3:
        RowsTile<R, 3>::Run(sums, sumsStride, addToSums, tile, x, rowStep, inputStep, count);
        break;
    default:
        RowsTile<R, 4>::Run(sums, sumsStride, addToSums, tile, x, rowStep, inputStep, count);
        break;
    }
}

// The rows-at-once sums with row r's x value of input i at x[r * rowStep + i * inputStep].
void RowsOfLayer(double* sums, std::size_t sumsStride, bool addToSums, const float* weights,
                 int units, const double* x, std::size_t rowStep, std::size_t inputStep, int count,
                 int rows) {
    // Only the last tile can be narrower than 16 units. With 28 units the tiles start at 0 and 16,
    // with widths 16 and 12, so 4 quads and then 3.
    for (int start = 0; start < units; start += kTileUnits) {
        const int width = units - start < kTileUnits ? units - start : kTileUnits;
        const int quads = width / kQuadUnits;
        // All tiles before this one are full, so start * count floats precede it: with count 10,
        // the tile at unit 16 begins at float 160.
        const float* tile = weights + static_cast<std::size_t>(start) * count;
        // All rows pass through one tile before the next tile begins, so its weights are reused
        // while recently read. Seven rows go as 4 and then 3.
        for (int r = 0; r < rows; r += kRowsAtOnce) {
            double* rowSums = sums + r * sumsStride + start;
            const double* rowX = x + r * rowStep;
            switch (rows - r < kRowsAtOnce ? rows - r : kRowsAtOnce) {
            case 1:
                RowsOfTile<1>(quads, rowSums, sumsStride, addToSums, tile, rowX, rowStep, inputStep,
                              count);
                break;
            case 2:
                RowsOfTile<2>(quads, rowSums, sumsStride, addToSums, tile, rowX, rowStep, inputStep,
                              count);
                break;
            case 3:
                RowsOfTile<3>(quads, rowSums, sumsStride, addToSums, tile, rowX, rowStep, inputStep,
                              count);
                break;
            default:
                RowsOfTile<kRowsAtOnce>(quads, rowSums, sumsStride, addToSums, tile, rowX, rowStep,
                                        inputStep, count);
                break;
            }
        }
    }
}

} // namespace

void LayerSumsRowsAvx512(double* sums, std::size_t sumsStride, bool addToSums, const float* weights,
                         int units, const double* xPairs, std::size_t xStride, int count,
                         int rows) {
    // Inputs are 2 apart because each x is stored twice; the rows are xStride apart.
    RowsOfLayer(sums, sumsStride, addToSums, weights, units, xPairs, xStride, 2, count, rows);
}

void LayerSumsRowsFromLanesAvx512(double* sums, std::size_t sumsStride, bool addToSums,
                                  const float* weights, int units, const double* xLanes,
                                  std::size_t laneStride, int count, int rows) {
    // In lanes, the rows of one input are neighbours and the inputs are laneStride apart. Values
    // are read one by one here, so lanes beyond rows are not touched.
    RowsOfLayer(sums, sumsStride, addToSums, weights, units, xLanes, 1, laneStride, count, rows);
}

void LayerSumsAvx512(double* sums, bool addToSums, const float* weights, int units,
                     const double* xPairs, int count) {
    // 84 units are 5 full tiles and 1 quad: one group of four tiles covers 64 units, then a group
    // of one tile and the quad covers the other 20.
    layer_groups::RunLayer<4, Avx512Group>(sums, addToSums, weights, units, xPairs, count);
}

namespace {

// Rows in lanes: U units of a tile, G groups of eight rows, one register per unit and group,
// each lane one row's sum. Row r's x values are at xLanes[i * laneStride + r].
template <int U, int G> struct LanesGroup {
    // Handles up to 8 * G rows. The vectors run across rows, so a unit's sums, which lie
    // sumsStride apart in memory, are gathered into lanes first and scattered back at the end.
    static VORBIX_AVX512 void Run(double* sums, std::size_t sumsStride, bool addToSums,
                                  const float* weights, int width, const double* xLanes,
                                  std::size_t laneStride, int count, int rows) {
        __m512d acc[G][U];
        // The aligned load and store below need a 64-byte boundary; they fault on other addresses.
        alignas(64) double lanes[8];
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
#pragma GCC unroll 4
            for (int u = 0; u < U; ++u) {
                if (addToSums) {
                    for (int j = 0; j < 8; ++j) {
                        const int r = 8 * g + j;
                        // Lanes without a row start at 0 instead of reading sums past the last
                        // row.
                        lanes[j] = r < rows ? sums[r * sumsStride + u] : 0.0;
                    }
                    acc[g][u] = _mm512_load_pd(lanes);
                } else {
                    acc[g][u] = _mm512_setzero_pd();
                }
            }
        }
        for (int i = 0; i < count; ++i) {
            // The step is the tile's full width, not U, since weights may already point at a later
            // unit. In a tile of width 12, from unit 4 on, input 2 is at float 24 + 4 = 28 of the
            // tile.
            const float* w = weights + static_cast<std::size_t>(i) * width;
            __m512d wide[U];
#pragma GCC unroll 4
            for (int u = 0; u < U; ++u)
                wide[u] = _mm512_cvtps_pd(_mm256_set1_ps(w[u]));
            const double* x = xLanes + i * laneStride;
#pragma GCC unroll 4
            for (int g = 0; g < G; ++g) {
                // Loads eight values even when fewer rows remain: 13 rows make two groups and read
                // lanes 0..15. That is why xLanes must be readable up to a multiple of eight; the
                // extra lanes are computed but not stored.
                const __m512d xs = _mm512_loadu_pd(x + 8 * g);
#pragma GCC unroll 4
                for (int u = 0; u < U; ++u)
                    acc[g][u] = _mm512_add_pd(acc[g][u], _mm512_mul_pd(wide[u], xs));
            }
        }
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
#pragma GCC unroll 4
            for (int u = 0; u < U; ++u) {
                _mm512_store_pd(lanes, acc[g][u]);
                // Stops at the last real row: with 13 rows the second group writes rows 8..12 and
                // drops three lanes.
                for (int j = 0; j < 8 && 8 * g + j < rows; ++j)
                    sums[(8 * g + j) * sumsStride + u] = lanes[j];
            }
        }
    }
};

// Four groups by four units take 16 accumulators, and with four widened weights and one x register
// they fit in the 32 registers of AVX-512. The switch in LanesOfUnits lists the smaller counts by
// hand and must follow a change here.
constexpr int kLaneGroups = 4;

template <int U>
void LanesOfUnits(int groups, double* sums, std::size_t sumsStride, bool addToSums,
                  const float* weights, int width, const double* xLanes, std::size_t laneStride,
                  int count, int rows) {
    switch (groups) {
    case 1:
        LanesGroup<U, 1>::Run(sums, sumsStride, addToSums, weights, width, xLanes, laneStride,
                              count, rows);
        break;
    case 2:
        LanesGroup<U, 2>::Run(sums, sumsStride, addToSums, weights, width, xLanes, laneStride,
                              count, rows);
        break;
    case 3:
        LanesGroup<U, 3>::Run(sums, sumsStride, addToSums, weights, width, xLanes, laneStride,
                              count, rows);
        break;
    default:
        LanesGroup<U, kLaneGroups>::Run(sums, sumsStride, addToSums, weights, width, xLanes,
                                        laneStride, count, rows);
        break;
    }
}

} // namespace

void LayerSumsLanesAvx512(double* sums, std::size_t sumsStride, bool addToSums,
                          const float* weights, int width, int units, const double* xLanes,
                          std::size_t laneStride, int count, int rows) {
    // Units go in fours and rows in blocks of 32. Six units and 45 rows give units 0..3 and 4..5,
    // each with blocks of 32 and 13 rows, which need 4 and (13 + 7) / 8 = 2 groups.
    for (int u = 0; u < units; u += 4) {
        for (int r = 0; r < rows; r += 8 * kLaneGroups) {
            const int part = rows - r < 8 * kLaneGroups ? rows - r : 8 * kLaneGroups;
            const int groups = (part + 7) / 8;
            double* at = sums + r * sumsStride + u;
            // r is a multiple of 32, so rounding a block's rows up to eight reads no further than
            // rounding all the rows up does.
            const double* x = xLanes + r;
            switch (units - u < 4 ? units - u : 4) {
            case 1:
                LanesOfUnits<1>(groups, at, sumsStride, addToSums, weights + u, width, x,
                                laneStride, count, part);
                break;
            case 2:
                LanesOfUnits<2>(groups, at, sumsStride, addToSums, weights + u, width, x,
                                laneStride, count, part);
                break;
            case 3:
                LanesOfUnits<3>(groups, at, sumsStride, addToSums, weights + u, width, x,
                                laneStride, count, part);
                break;
            default:
                LanesOfUnits<4>(groups, at, sumsStride, addToSums, weights + u, width, x,
                                laneStride, count, part);
                break;
            }
        }
    }
}

// Blocks of eight rows and eight values are turned in registers; the rest lane by lane, each value
// widened from a fresh register (a scalar conversion would keep the rest of its target and wait on
// the one before).
VORBIX_AVX512 void ValuesToLanesAvx512(const float* values, int count, int rows, double* lanes,
                                       std::size_t laneStride) {
    // As a std::size_t, it makes the products of row and count below come out in that type rather
    // than overflow an int.
    const std::size_t stride = static_cast<std::size_t>(count);
    // With 19 rows of 10 values, the register blocks cover rows 0..15 and values 0..7; the last
    // loop takes what is left.
    const int fullRows = rows / 8 * 8;
    const int fullValues = count / 8 * 8;
    for (int r = 0; r < fullRows; r += 8) {
        for (int k = 0; k < fullValues; k += 8) {
            const float* from = values + r * stride + k;
            __m256 row[8];
            for (int j = 0; j < 8; ++j)
                row[j] = _mm256_loadu_ps(from + j * stride);
            // The usual 8 x 8 transpose: pairs, then quads, then halves.
            const __m256 t0 = _mm256_unpacklo_ps(row[0], row[1]);
            const __m256 t1 = _mm256_unpackhi_ps(row[0], row[1]);
            const __m256 t2 = _mm256_unpacklo_ps(row[2], row[3]);
            const __m256 t3 = _mm256_unpackhi_ps(row[2], row[3]);
            const __m256 t4 = _mm256_unpacklo_ps(row[4], row[5]);
            const __m256 t5 = _mm256_unpackhi_ps(row[4], row[5]);
            const __m256 t6 = _mm256_unpacklo_ps(row[6], row[7]);
            const __m256 t7 = _mm256_unpackhi_ps(row[6], row[7]);
            // 0x44 joins the lower pairs of both operands and 0xEE the upper pairs, within each
            // 128-bit half. So u0 holds value 0 of rows 0..3 in its low half and value 4 in its
            // high half; u4 holds the same for rows 4..7.
            const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44);
            const __m256 u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
            const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44);
            const __m256 u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
            const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44);
            const __m256 u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
            const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44);
            const __m256 u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
            // 0x20 joins two low halves (values 0..3) and 0x31 two high halves (values 4..7), so
            // column[j] is value k + j of the eight rows in row order.
            const __m256 column[8] = {
                _mm256_permute2f128_ps(u0, u4, 0x20), _mm256_permute2f128_ps(u1, u5, 0x20),
                _mm256_permute2f128_ps(u2, u6, 0x20), _mm256_permute2f128_ps(u3, u7, 0x20),
                _mm256_permute2f128_ps(u0, u4, 0x31), _mm256_permute2f128_ps(u1, u5, 0x31),
                _mm256_permute2f128_ps(u2, u6, 0x31), _mm256_permute2f128_ps(u3, u7, 0x31)};
            for (int j = 0; j < 8; ++j)
                _mm512_storeu_pd(lanes + (k + j) * laneStride + r, _mm512_cvtps_pd(column[j]));
        }
    }
    for (int k = 0; k < count; ++k) {
        double* lane = lanes + k * laneStride;
        const float* value = values + k;
        // Values inside the blocks still lack the rows after fullRows, the others lack all rows.
        // With 19 rows of 10 values, values 0..7 start at row 16, and values 8 and 9 at row 0.
        // Lanes from rows upwards are not written.
        const int first = k < fullValues ? fullRows : 0;
        for (int r = first; r < rows; ++r)
            _mm_store_sd(lane + r, _mm_cvtps_pd(_mm_load_ss(value + r * stride)));
    }
}
