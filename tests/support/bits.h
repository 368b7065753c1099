// The bits of floating-point values, for comparing results bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

inline uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline uint64_t DoubleBits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline double DoubleFromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Same bits: a NaN equals only the same NaN, and 0 differs from -0.
inline bool SameBits(float a, float b) {
    return FloatBits(a) == FloatBits(b);
}
inline bool SameBits(double a, double b) {
    return DoubleBits(a) == DoubleBits(b);
}

// Same bits, or NaN in both (which NaN comes out of two NaN operands is not fixed by IEEE).
inline bool SameBitsOrBothNaN(float a, float b) {
    return SameBits(a, b) || (std::isnan(a) && std::isnan(b));
}
