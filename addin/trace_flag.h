// The trace flag of the worksheet functions, and the number that VorbixSet receives turned
// into it.
#pragma once

#include <cstdint>

// Tracing: 0 off, anything else on. Tested before every conditional trace line.
extern int32_t iTrace;

// Truncates toward zero through a signed 64-bit integer and keeps its low 32 bits
// (4294967297 gives 1). Beyond the 64-bit range, and NaN, give 0.
int32_t TraceFlagFromNumber(double value);
