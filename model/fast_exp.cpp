#include "model/fast_exp.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "model/fast_exp_pair.h"

using namespace fast_exp;

// e^x = 2^(k/N) * e^r with k = x*N/ln2 rounded, N = 128 and |r| <= ln2/(2N). 2^(k/N) is a power
// of two times a table entry; e^r - 1 is a short polynomial. No division, and only +, -, * and
// bit handling, so every build that does IEEE double arithmetic without fused multiply-add gives
// the same bits. The error stays within about half an ulp of long double exp.

namespace {

uint64_t ToBits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double FromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// 2^i for an i in the normal exponent range [-1022, 1023].
double PowerOfTwo(int i) {
    return FromBits(static_cast<uint64_t>(i + 1023) << 52);
}

// x = k*ln2/N + r: the table entry for k mod N with its power of two, and r.
struct Reduced {
    uint64_t scaleBits; // 2^(k/N) rounded, as bits (the exponent may be out of range: callers
                        // that need it rescale)
    double tail;        // 2^(k/N) = scale * (1 + tail)
    double r;
};

inline Reduced Reduce(double x) {
    const double shifted = x * kNOverLn2 + kRoundingShift;
    const uint64_t k = ToBits(shifted); // the rounded x*N/ln2 in the low bits
    const double kd = shifted - kRoundingShift;
    const double r = (x - kd * kLn2OverNHi) - kd * kLn2OverNLo; // first step exact
    const ExpTableEntry& entry = kExpTable[k & kTableMask];
    return Reduced{entry.scaleBits + (k << kIndexShift), entry.tail, r};
}

// e^x - scale, that is scale * ((1 + tail) * e^r - 1) but for the product tail*(e^r - 1), which
// is below 2^-61. The terms are scaled one by one so that the chain after r stays short.
inline double BeyondScale(double scale, const Reduced& d) {
    const double r = d.r;
    const double r2 = r * r;
    const double scaleR2 = scale * r2;
    const double first = scale * (d.tail + r);
    const double second = scaleR2 * (kC2 + r * kC3);
    const double third = scaleR2 * (r2 * (kC4 + r * kC5));
    return (first + second) + third;
}

// e^x for |x| <= kDirectLimit.
inline double ExpDirect(double x) {
    const Reduced d = Reduce(x);
    const double scale = FromBits(d.scaleBits);
    return scale + BeyondScale(scale, d);
}

// e^x for x in [kUnderflowBelow, kOverflowAbove] outside the direct range.
double ExpScaled(double x) {
    const Reduced d = Reduce(x);
    if (x > 0.0) {
        // 2^k may be 2^1024: work at 2^-1000 of the result, then scale back exactly.
        const double scale = FromBits(d.scaleBits - (uint64_t{1000} << 52));
        return (scale + BeyondScale(scale, d)) * PowerOfTwo(1000);
    }
    // Work at 2^1022 times the result. A normal result scales back exactly. A subnormal one must
    // be rounded once, to a multiple of 2^-1074: at this scale that is a multiple of 2^-52,
    // which is what adding 1 rounds to.
    const double scale = FromBits(d.scaleBits + (uint64_t{1022} << 52));
    const double beyond = BeyondScale(scale, d);
    const double y = scale + beyond;
    if (y >= 1.0)
        return y * PowerOfTwo(-1022);
    const double sum = 1.0 + scale;
    const double sumError = (1.0 - sum) + scale; // exact: 1 + scale = sum + sumError
    const double rounded = sum + (sumError + beyond);
    return (rounded - 1.0) * PowerOfTwo(-1022); // both steps exact
}

inline double ExpAnywhere(double x) {
    if (x >= -kDirectLimit && x <= kDirectLimit)
        return ExpDirect(x);
    if (x >= kUnderflowBelow && x <= kOverflowAbove)
        return ExpScaled(x);
    if (x != x)
        return x + x; // NaN stays NaN (quieted)
    if (x > 0.0)
        return PowerOfTwo(1023) * 2.0;            // +inf, raising overflow
    return PowerOfTwo(-1022) * PowerOfTwo(-1022); // +0, also for -inf
}

} // namespace

double FastExp(double x) {
    return ExpAnywhere(x);
}

// The rare fallback, kept out of the loop.
__attribute__((noinline)) float fast_exp::LogisticOfOne(float n) {
    return static_cast<float>(1.0 / (1.0 + ExpAnywhere(-static_cast<double>(n))));
}

void LogisticOfNetInputs(const float* netInputs, float* activations, int count) {
    const PairConstants& c = PairConstantsInMemory();
    int u = 0;
    for (; u + 2 <= count; u += 2) {
        double twoFloats; // the two net inputs as one 8-byte load (memcpy: no alignment needed)
        std::memcpy(&twoFloats, netInputs + u, sizeof twoFloats);
        const __m128 pair = _mm_castpd_ps(_mm_set_sd(twoFloats));
        const __m128d x = _mm_xor_pd(_mm_cvtps_pd(pair), Load(c.sign)); // -n, exactly
        __m128 result;
        if (!LogisticPair(x, c, &result)) { // NaN or a large |n|: unit by unit
            activations[u] = LogisticOfOne(netInputs[u]);
            activations[u + 1] = LogisticOfOne(netInputs[u + 1]);
            continue;
        }
        const double twoResults = _mm_cvtsd_f64(_mm_castps_pd(result));
        std::memcpy(activations + u, &twoResults, sizeof twoResults);
    }
    if (u < count) {
        // The last unit of an odd count in both lanes: the pair path is the shorter one.
        const __m128d x = _mm_xor_pd(_mm_cvtps_pd(_mm_set1_ps(netInputs[u])), Load(c.sign));
        __m128 result;
        if (LogisticPair(x, c, &result))
            activations[u] = _mm_cvtss_f32(result);
        else
            activations[u] = LogisticOfOne(netInputs[u]);
    }
}
