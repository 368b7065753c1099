#include "model/fast_exp.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "model/fast_exp_table.h"

// e^x = 2^(k/N) * e^r with k = x*N/ln2 rounded, N = 128 and |r| <= ln2/(2N). 2^(k/N) is a power
// of two times a table entry; e^r - 1 is a short polynomial. No division, and only +, -, * and
// bit handling, so every build that does IEEE double arithmetic without fused multiply-add gives
// the same bits. Worst error measured against long double exp: 0.511 ulp.

namespace {

constexpr int kTableMask = (1 << kExpTableBits) - 1;
constexpr int kIndexShift = 52 - kExpTableBits;
// Adding 1.5*2^52 rounds a double of magnitude below 2^51 to an integer, which then sits in the
// low bits of the sum's bit pattern.
constexpr double kRoundingShift = 0x1.8p52;

// Largest x whose e^x is finite, and the x below which e^x rounds to zero.
constexpr double kOverflowAbove = 0x1.62e42fefa39efp+9;
constexpr double kUnderflowBelow = -0x1.74910d52d3051p+9;
// Within +-700 the power of two, the result and its parts are normal doubles (or too small to
// matter); outside it the result is scaled into the normal range and back.
constexpr double kDirectLimit = 700.0;

// Taylor coefficients of e^r - 1 = r + r^2/2 + ...; on |r| <= ln2/256 the remainder r^6/720 is
// below 2^-60, so more is not needed.
constexpr double kC2 = 0.5;
constexpr double kC3 = 0x1.5555555555555p-3; // 1/6
constexpr double kC4 = 0x1.5555555555555p-5; // 1/24
constexpr double kC5 = 0x1.1111111111111p-7; // 1/120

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

namespace {

// Both lanes at once, for |x| <= kDirectLimit in both. Every operation is the lane-wise twin of
// one in ExpDirect, in the same order, so each lane gets ExpDirect's bits.

// A constant in both lanes, in memory, so that it can be an instruction's operand.
struct alignas(16) Twice {
    double lanes[2];
};
constexpr Twice Both(double v) {
    return Twice{{v, v}};
}
__m128d Load(const Twice& c) {
    return _mm_load_pd(c.lanes);
}

struct PairConstants {
    Twice nOverLn2;
    Twice shift;
    Twice ln2OverNHi;
    Twice ln2OverNLo;
    Twice c2;
    Twice c3;
    Twice c4;
    Twice c5;
    Twice one;
    Twice sign;
    Twice directLimit;
};

constexpr PairConstants kPairConstants = {Both(kNOverLn2),   Both(kRoundingShift),
                                          Both(kLn2OverNHi), Both(kLn2OverNLo),
                                          Both(kC2),         Both(kC3),
                                          Both(kC4),         Both(kC5),
                                          Both(1.0),         Both(-0.0),
                                          Both(kDirectLimit)};

// The constants through a pointer the compiler cannot see through. Knowing the values, GCC
// builds each pair from its scalar (a load and an unpack); from memory it is one load, or none
// as an instruction's operand. The empty asm emits nothing.
const PairConstants& PairConstantsInMemory() {
    const PairConstants* constants = &kPairConstants;
    __asm__("" : "+r"(constants));
    return *constants;
}

// Inlined into the loop: the constants then stay in registers across pairs.
inline __attribute__((always_inline)) __m128d ExpPairDirect(__m128d x, const PairConstants& c) {
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(x, Load(c.nOverLn2)), Load(c.shift));
    const __m128i k = _mm_castpd_si128(shifted);
    const __m128d kd = _mm_sub_pd(shifted, Load(c.shift));
    const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(kd, Load(c.ln2OverNHi))),
                                 _mm_mul_pd(kd, Load(c.ln2OverNLo)));

    // Each lane's table entry is {scaleBits, tail}: one 16-byte load per lane, then regroup.
    const int j0 = _mm_cvtsi128_si32(k) & kTableMask;
    const int j1 = _mm_cvtsi128_si32(_mm_unpackhi_epi64(k, k)) & kTableMask;
    const __m128i entry0 = _mm_load_si128(reinterpret_cast<const __m128i*>(&kExpTable[j0]));
    const __m128i entry1 = _mm_load_si128(reinterpret_cast<const __m128i*>(&kExpTable[j1]));
    const __m128i scaleBits = _mm_unpacklo_epi64(entry0, entry1);
    const __m128d tail = _mm_castsi128_pd(_mm_unpackhi_epi64(entry0, entry1));

    const __m128d scale =
        _mm_castsi128_pd(_mm_add_epi64(scaleBits, _mm_slli_epi64(k, kIndexShift)));

    const __m128d r2 = _mm_mul_pd(r, r);
    const __m128d scaleR2 = _mm_mul_pd(scale, r2);
    const __m128d first = _mm_mul_pd(scale, _mm_add_pd(tail, r));
    const __m128d second = _mm_mul_pd(scaleR2, _mm_add_pd(Load(c.c2), _mm_mul_pd(r, Load(c.c3))));
    const __m128d third =
        _mm_mul_pd(scaleR2, _mm_mul_pd(r2, _mm_add_pd(Load(c.c4), _mm_mul_pd(r, Load(c.c5)))));
    return _mm_add_pd(scale, _mm_add_pd(_mm_add_pd(first, second), third));
}

// The rare fallback, kept out of the loop.
__attribute__((noinline)) float Logistic(float n) {
    return static_cast<float>(1.0 / (1.0 + ExpAnywhere(-static_cast<double>(n))));
}

// The logistic of both lanes of -x (given as x = -n, in double), stored as two floats; false
// when a lane is NaN or too large for the direct exponential.
inline __attribute__((always_inline)) bool LogisticPair(__m128d x, const PairConstants& c,
                                                        __m128* result) {
    const __m128d inRange = _mm_cmple_pd(_mm_andnot_pd(Load(c.sign), x), Load(c.directLimit));
    if (_mm_movemask_pd(inRange) != 3)
        return false;
    const __m128d one = Load(c.one);
    *result = _mm_cvtpd_ps(_mm_div_pd(one, _mm_add_pd(one, ExpPairDirect(x, c))));
    return true;
}

} // namespace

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
            activations[u] = Logistic(netInputs[u]);
            activations[u + 1] = Logistic(netInputs[u + 1]);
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
            activations[u] = Logistic(netInputs[u]);
    }
}
