// The trace flag of the worksheet functions, and the number that VorbixSet receives turned
// into it.
#pragma once

#include <atomic>
#include <cstdint>

// Tracing: 0 off, anything else on. Tested before every conditional trace line. Calculation
// threads read it while VorbixSet (on Excel's main thread) may write it: an atomic, whose
// relaxed reads cost what a plain read costs.
extern std::atomic<int32_t> iTrace;

// The flag as the worksheet functions read it.
inline bool Tracing() {
    return iTrace.load(std::memory_order_relaxed) != 0;
}

// Truncates toward zero through a signed 64-bit integer and keeps its low 32 bits
// (4294967297 gives 1). Beyond the 64-bit range, and NaN, give 0.
int32_t TraceFlagFromNumber(double value);
