// The throughput of two threads over one, for the benchmarks of calls that threads share.
#pragma once

#include "bench/batch_thread.h"
#include "bench/paired_ratio.h"

// 2 * time(one thread, n calls) / time(two threads, n calls each), the median of paired batches.
// Both threads run one batch first, so that what they share (a cached network) is warm and held
// by both. `atExit()` runs on the second thread before it ends.
template <class Work, class AtExit>
double TwoThreadsOverOne(int pairs, long calls, Work work, AtExit atExit) {
    BatchThread helper(work, atExit);
    work(calls);
    helper.Start(calls);
    helper.Wait();
    auto one = [&](int) { work(calls); };
    auto two = [&](int) {
        helper.Start(calls);
        work(calls);
        helper.Wait();
    };
    return 2.0 / MedianPairedRatio(pairs, two, one);
}

template <class Work> double TwoThreadsOverOne(int pairs, long calls, Work work) {
    return TwoThreadsOverOne(pairs, calls, work, [] {});
}
