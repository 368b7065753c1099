// Fixed pseudo-random sequences for tests, benchmarks and fuzzers: the same numbers from the same
// seed in every build and on every platform, which the standard library's distributions do not
// promise.
#pragma once

#include <cstdint>

// A 64-bit linear congruential generator with Knuth's MMIX constants.
struct Lcg64 {
    uint64_t state;

    uint64_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state;
    }
    // The upper half of the next state, whose bits are the most random.
    uint32_t Next32() { return static_cast<uint32_t>(Next() >> 32); }
    // A uniform fraction in [0, 1) from the top 53 bits of the next state.
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1p-53; }
    // A uniform fraction in [0, 1) with the 32 bits of Next32.
    double Unit32() { return Next32() * 0x1p-32; }
};
