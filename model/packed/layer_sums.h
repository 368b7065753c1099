// The weighted sums of one layer through a packed layout, one version per vector width. Every
// version gives the same bits: each unit keeps its own double accumulator and adds its terms one
// at a time in ascending input order (a multiply, then an add: never fused), so vectors only go
// across units. The wider versions keep more tiles in flight, so that independent sums hide the
// latency of the adds.
#pragma once

#include <cstddef>

// sums[u] (+)= weights(u, i) * x[i] for i = 0 .. count - 1, for the `units` (padded) units of a
// layer stored tile by tile (see ComputeLayout). xPairs holds each x twice. With addToSums
// false the sums start from 0; otherwise from their values in `sums`.
using LayerSumsFunction = void (*)(double* sums, bool addToSums, const float* weights, int units,
                                   const double* xPairs, int count);

void LayerSumsSse2(double* sums, bool addToSums, const float* weights, int units,
                   const double* xPairs, int count);
void LayerSumsAvx2(double* sums, bool addToSums, const float* weights, int units,
                   const double* xPairs, int count);
void LayerSumsAvx512(double* sums, bool addToSums, const float* weights, int units,
                     const double* xPairs, int count);

// The sums of `rows` rows at once through the same weights: row r's sums at
// sums + r * sumsStride, its x pairs at xPairs + r * xStride. Each row's sums get the bits that
// the layer sums give it alone; the rows only share the loads and conversions of the weights,
// and their sums are independent additions that hide each other's latency.
using LayerSumsRowsFunction = void (*)(double* sums, std::size_t sumsStride, bool addToSums,
                                       const float* weights, int units, const double* xPairs,
                                       std::size_t xStride, int count, int rows);

void LayerSumsRowsSse2(double* sums, std::size_t sumsStride, bool addToSums, const float* weights,
                       int units, const double* xPairs, std::size_t xStride, int count, int rows);
void LayerSumsRowsAvx2(double* sums, std::size_t sumsStride, bool addToSums, const float* weights,
                       int units, const double* xPairs, std::size_t xStride, int count, int rows);
void LayerSumsRowsAvx512(double* sums, std::size_t sumsStride, bool addToSums, const float* weights,
                         int units, const double* xPairs, std::size_t xStride, int count, int rows);

// The sums of units 0 .. units - 1 of one tile of `width` units (tile-major, see
// ComputeLayout) for `rows` rows, with the rows in the lanes of AVX-512 registers: row r's x
// values at xLanes[i * laneStride + r], readable for rows rounded up to a multiple of eight.
// For a layer's last, narrow tile, where units in lanes would leave most lanes empty. The sums
// and their bits are those of the layer sums; padding units of the tile are not computed.
void LayerSumsLanesAvx512(double* sums, std::size_t sumsStride, bool addToSums,
                          const float* weights, int width, int units, const double* xLanes,
                          std::size_t laneStride, int count, int rows);

// LayerSumsRowsAvx512 with the x values in lanes, as LayerSumsLanesAvx512 reads them.
void LayerSumsRowsFromLanesAvx512(double* sums, std::size_t sumsStride, bool addToSums,
                                  const float* weights, int units, const double* xLanes,
                                  std::size_t laneStride, int count, int rows);

// Row by row values side by side, as doubles, for the lanes of the two functions above:
// lanes[k * laneStride + r] = values[r * count + k] for k < count, r < rows.
void ValuesToLanesAvx512(const float* values, int count, int rows, double* lanes,
                         std::size_t laneStride);
