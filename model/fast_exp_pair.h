// The exponential and the logistic function for two doubles at once, for inlining into the
// loops of the forward pass. Shared by FastExp (its scalar twin) and the passes.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "model/fast_exp_table.h"

namespace fast_exp {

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

// Both lanes at once, for |x| <= kDirectLimit in both. Every operation is the lane-wise twin of
// one in ExpDirect, in the same order, so each lane gets ExpDirect's bits.

// A constant in both lanes, in memory, so that it can be an instruction's operand.
struct alignas(16) Twice {
    double lanes[2];
};
constexpr Twice Both(double v) {
    return Twice{{v, v}};
}
inline __m128d Load(const Twice& c) {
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
inline const PairConstants& PairConstantsInMemory() {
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

// ExpPairDirect's operations on the low lane alone (|x| <= kDirectLimit there), reading one
// table entry: for a pass with a single unit to finish, such as a network's only output.
inline __attribute__((always_inline)) __m128d ExpOneDirect(__m128d x, const PairConstants& c) {
    const __m128d shifted = _mm_add_sd(_mm_mul_sd(x, Load(c.nOverLn2)), Load(c.shift));
    const __m128i k = _mm_castpd_si128(shifted);
    const __m128d kd = _mm_sub_sd(shifted, Load(c.shift));
    const __m128d r = _mm_sub_sd(_mm_sub_sd(x, _mm_mul_sd(kd, Load(c.ln2OverNHi))),
                                 _mm_mul_sd(kd, Load(c.ln2OverNLo)));

    const ExpTableEntry& entry = kExpTable[_mm_cvtsi128_si32(k) & kTableMask];
    const __m128i scaleBits = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&entry.scaleBits));
    const __m128d tail = _mm_load_sd(&entry.tail);
    const __m128d scale =
        _mm_castsi128_pd(_mm_add_epi64(scaleBits, _mm_slli_epi64(k, kIndexShift)));

    const __m128d r2 = _mm_mul_sd(r, r);
    const __m128d scaleR2 = _mm_mul_sd(scale, r2);
    const __m128d first = _mm_mul_sd(scale, _mm_add_sd(tail, r));
    const __m128d second = _mm_mul_sd(scaleR2, _mm_add_sd(Load(c.c2), _mm_mul_sd(r, Load(c.c3))));
    const __m128d third =
        _mm_mul_sd(scaleR2, _mm_mul_sd(r2, _mm_add_sd(Load(c.c4), _mm_mul_sd(r, Load(c.c5)))));
    return _mm_add_sd(scale, _mm_add_sd(_mm_add_sd(first, second), third));
}

// LogisticPair for the low lane alone: the logistic of -x as a float in the low lane; false
// when x is NaN or too large for the direct exponential.
inline __attribute__((always_inline)) bool LogisticOne(__m128d x, const PairConstants& c,
                                                       __m128* result) {
    const __m128d inRange = _mm_cmple_sd(_mm_andnot_pd(Load(c.sign), x), Load(c.directLimit));
    if ((_mm_movemask_pd(inRange) & 1) == 0)
        return false;
    const __m128d one = Load(c.one);
    *result = _mm_cvtpd_ps(_mm_div_sd(one, _mm_add_sd(one, ExpOneDirect(x, c))));
    return true;
}

// The logistic of one net input, through the exponential that covers every argument: the
// fallback of LogisticPair.
float LogisticOfOne(float n);

} // namespace fast_exp
