// The ratio of two workloads' times on a machine whose speed changes from moment to moment:
// each pair times one run of each, one right after the other (the order swapping every pair),
// so that a change of clock speed or a neighbour's load falls on both; the median of the pairs'
// ratios is the figure.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// Seconds that `run(pair)` takes.
template <class Run> double SecondsOfPair(Run& run, int pair) {
    const auto start = std::chrono::steady_clock::now();
    run(pair);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median over `pairs` of time(measured(p)) / time(baseline(p)), p = 0 .. pairs - 1.
template <class Measured, class Baseline>
double MedianPairedRatio(int pairs, Measured measured, Baseline baseline) {
    std::vector<double> ratios;
    for (int p = 0; p < pairs; ++p) {
        double first;
        double second;
        if (p % 2 == 0) {
            first = SecondsOfPair(measured, p);
            second = SecondsOfPair(baseline, p);
        } else {
            second = SecondsOfPair(baseline, p);
            first = SecondsOfPair(measured, p);
        }
        ratios.push_back(first / second);
    }
    if (ratios.empty())
        return 0.0;
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    return ratios[ratios.size() / 2];
}
