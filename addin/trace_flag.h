// The number that VorbixSet receives, turned into the trace flag.
#pragma once

#include <cstdint>

// Truncates toward zero through a signed 64-bit integer and keeps its low 32 bits
// (4294967297 gives 1). Beyond the 64-bit range, and NaN, give 0.
int32_t TraceFlagFromNumber(double value);
