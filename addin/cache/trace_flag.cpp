#include "addin/cache/trace_flag.h"

std::atomic<int32_t> iTrace{0};

int32_t TraceFlagFromNumber(double value) {
    // -2^63 <= value < 2^63 is the range a 64-bit integer holds after truncation; converting
    // anything outside it (or NaN, which fails both tests) would be undefined.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!(value >= -kTwoTo63 && value < kTwoTo63))
        return 0;
    auto low = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
    // Reinterpreting the low bits as signed, without relying on a narrowing conversion.
    return low <= 0x7FFFFFFFu ? static_cast<int32_t>(low)
                              : -static_cast<int32_t>(0xFFFFFFFFu - low) - 1;
}
