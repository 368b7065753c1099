// Splits a layer into groups for the wider layer sums: up to KMax full tiles at a time, with the
// layer's last (partial) tile of Q quads in the final group. Group<K, Q>::Run computes one group;
// every pair K <= KMax, Q <= 3 is instantiated through the switch.
#pragma once

#include <cstddef>

#include "model/packed/compute_layout.h"

namespace layer_groups {

template <int KMax, template <int, int> class Group, int K>
void RunLast(int quads, double* sums, bool addToSums, const float* weights, const float* rest,
             const double* xPairs, int count) {
    switch (quads) {
    case 0:
        Group<K, 0>::Run(sums, addToSums, weights, rest, xPairs, count);
        break;
    case 1:
        Group<K, 1>::Run(sums, addToSums, weights, rest, xPairs, count);
        break;
    case 2:
        Group<K, 2>::Run(sums, addToSums, weights, rest, xPairs, count);
        break;
    default:
        Group<K, 3>::Run(sums, addToSums, weights, rest, xPairs, count);
        break;
    }
}

template <int KMax, template <int, int> class Group>
void RunLayer(double* sums, bool addToSums, const float* weights, int units, const double* xPairs,
              int count) {
    int tiles = units / kTileUnits;
    const int quads = units % kTileUnits / kQuadUnits;
    const std::size_t tileFloats = static_cast<std::size_t>(kTileUnits) * count;
    while (tiles > KMax) {
        Group<KMax, 0>::Run(sums, addToSums, weights, nullptr, xPairs, count);
        sums += KMax * kTileUnits;
        weights += KMax * tileFloats;
        tiles -= KMax;
    }
    const float* rest = weights + tiles * tileFloats;
    static_assert(KMax >= 1 && KMax <= 4, "groups of one to four tiles");
    switch (tiles) {
    case 0:
        if (quads > 0)
            RunLast<KMax, Group, 0>(quads, sums, addToSums, weights, rest, xPairs, count);
        break;
    case 1:
        RunLast<KMax, Group, 1>(quads, sums, addToSums, weights, rest, xPairs, count);
        break;
    case 2:
        RunLast<KMax, Group, (KMax >= 2 ? 2 : 1)>(quads, sums, addToSums, weights, rest, xPairs,
                                                  count);
        break;
    case 3:
        RunLast<KMax, Group, (KMax >= 3 ? 3 : 1)>(quads, sums, addToSums, weights, rest, xPairs,
                                                  count);
        break;
    default:
        RunLast<KMax, Group, KMax>(quads, sums, addToSums, weights, rest, xPairs, count);
        break;
    }
}

} // namespace layer_groups
