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
