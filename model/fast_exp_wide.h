// The exponential and the batch logistic (LogisticOfNetInputs) eight and four lanes at a time,
// for the AVX-512 and AVX2 passes. Every lane runs the operations of the two-lane ExpPairDirect
// in the same order, so each result has the same bits; a block with a NaN or a net input beyond
// +-700 goes to LogisticOfNetInputs whole.
#pragma once

#include <immintrin.h>

#include "model/fast_exp_pair.h"
#include "model/fast_exp_table.h"
#include "model/packed/vector_target.h"

namespace fast_exp {

// Entry j of the table, {scaleBits, tail}, in one register.
inline __m128i Entry(int j) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(&kExpTable[j]));
}

VORBIX_AVX512_INLINE __m512d ExpDirect8(__m512d x) {
    const __m512d shift = _mm512_set1_pd(kRoundingShift);
    const __m512d shifted = _mm512_add_pd(_mm512_mul_pd(x, _mm512_set1_pd(kNOverLn2)), shift);
    const __m512i k = _mm512_castpd_si512(shifted);
    const __m512d kd = _mm512_sub_pd(shifted, shift);
    const __m512d r =
        _mm512_sub_pd(_mm512_sub_pd(x, _mm512_mul_pd(kd, _mm512_set1_pd(kLn2OverNHi))),
                      _mm512_mul_pd(kd, _mm512_set1_pd(kLn2OverNLo)));

    // Each lane's entry {scaleBits, tail} in one 16-byte load, then regrouped, rather than by
    // gathers, which would bound a layer's finish.
    int j[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(j),
                        _mm512_cvtepi64_epi32(_mm512_and_epi64(k, _mm512_set1_epi64(kTableMask))));
    __m512i even = _mm512_castsi128_si512(Entry(j[0]));
    __m512i odd = _mm512_castsi128_si512(Entry(j[1]));
    even = _mm512_inserti32x4(even, Entry(j[2]), 1);
    odd = _mm512_inserti32x4(odd, Entry(j[3]), 1);
    even = _mm512_inserti32x4(even, Entry(j[4]), 2);
    odd = _mm512_inserti32x4(odd, Entry(j[5]), 2);
    even = _mm512_inserti32x4(even, Entry(j[6]), 3);
    odd = _mm512_inserti32x4(odd, Entry(j[7]), 3);
    const __m512i scaleBits = _mm512_unpacklo_epi64(even, odd);
    const __m512d tail = _mm512_castsi512_pd(_mm512_unpackhi_epi64(even, odd));
    const __m512d scale =
        _mm512_castsi512_pd(_mm512_add_epi64(scaleBits, _mm512_slli_epi64(k, kIndexShift)));

    const __m512d r2 = _mm512_mul_pd(r, r);
    const __m512d scaleR2 = _mm512_mul_pd(scale, r2);
    const __m512d first = _mm512_mul_pd(scale, _mm512_add_pd(tail, r));
    const __m512d second = _mm512_mul_pd(
        scaleR2, _mm512_add_pd(_mm512_set1_pd(kC2), _mm512_mul_pd(r, _mm512_set1_pd(kC3))));
    const __m512d third = _mm512_mul_pd(
        scaleR2, _mm512_mul_pd(r2, _mm512_add_pd(_mm512_set1_pd(kC4),
                                                 _mm512_mul_pd(r, _mm512_set1_pd(kC5)))));
    return _mm512_add_pd(scale, _mm512_add_pd(_mm512_add_pd(first, second), third));
}

// A constant in four lanes, in memory, so that it can be an instruction's operand (built from
// its scalar, each would take a broadcast of its own on every pass).
struct alignas(32) FourTimes {
    double lanes[4];
};
constexpr FourTimes Four(double v) {
    return FourTimes{{v, v, v, v}};
}
VORBIX_AVX2_INLINE __m256d Load(const FourTimes& c) {
    return _mm256_load_pd(c.lanes);
}

struct QuadConstants {
    FourTimes nOverLn2;
    FourTimes shift;
    FourTimes ln2OverNHi;
    FourTimes ln2OverNLo;
    FourTimes c2;
    FourTimes c3;
    FourTimes c4;
    FourTimes c5;
    FourTimes one;
    FourTimes sign;
    FourTimes directLimit;
};

constexpr QuadConstants kQuadConstants = {Four(kNOverLn2),
                                          Four(fast_exp::kRoundingShift),
                                          Four(kLn2OverNHi),
                                          Four(kLn2OverNLo),
                                          Four(fast_exp::kC2),
                                          Four(fast_exp::kC3),
                                          Four(fast_exp::kC4),
                                          Four(fast_exp::kC5),
                                          Four(1.0),
                                          Four(-0.0),
                                          Four(fast_exp::kDirectLimit)};

// e^x in four lanes, |x| <= kDirectLimit in each, the operations of ExpPairDirect lane by lane:
// the one four-lane exponential. The table is read entry by entry (one 16-byte load per lane,
// then regrouped, as the two-lane version does) rather than by gathers. The table indices of
// the upper two lanes come from xHigh (the same two values of x in a register of their own):
// computing them again there is quicker than moving the upper half of k down, on a pass's
// critical path.
VORBIX_AVX2_INLINE __m256d ExpQuadDirect(__m256d x, __m128d xHigh, const QuadConstants& c) {
    const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, Load(c.nOverLn2)), Load(c.shift));
    const __m256i k = _mm256_castpd_si256(shifted);
    const __m256d kd = _mm256_sub_pd(shifted, Load(c.shift));
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(kd, Load(c.ln2OverNHi))),
                                    _mm256_mul_pd(kd, Load(c.ln2OverNLo)));

    // Each lane's entry is {scaleBits, tail}: entries 0 and 2 in one register's halves, 1 and 3
    // in another's, then one unpack each way regroups them.
    const __m128i kLow = _mm256_castsi256_si128(k);
    const __m128i kHigh =
        _mm_castpd_si128(_mm_add_pd(_mm_mul_pd(xHigh, _mm256_castpd256_pd128(Load(c.nOverLn2))),
                                    _mm256_castpd256_pd128(Load(c.shift))));
    const auto entry = [](int bits) {
        return reinterpret_cast<const __m128i*>(&kExpTable[bits & kTableMask]);
    };
    const __m256i evenLanes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(entry(_mm_cvtsi128_si32(kLow)))),
        _mm_load_si128(entry(_mm_cvtsi128_si32(kHigh))), 1);
    const __m256i oddLanes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(entry(_mm_extract_epi32(kLow, 2)))),
        _mm_load_si128(entry(_mm_extract_epi32(kHigh, 2))), 1);
    const __m256i scaleBits = _mm256_unpacklo_epi64(evenLanes, oddLanes);
    const __m256d tail = _mm256_castsi256_pd(_mm256_unpackhi_epi64(evenLanes, oddLanes));
    const __m256d scale =
        _mm256_castsi256_pd(_mm256_add_epi64(scaleBits, _mm256_slli_epi64(k, kIndexShift)));

    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d scaleR2 = _mm256_mul_pd(scale, r2);
    const __m256d first = _mm256_mul_pd(scale, _mm256_add_pd(tail, r));
    const __m256d second =
        _mm256_mul_pd(scaleR2, _mm256_add_pd(Load(c.c2), _mm256_mul_pd(r, Load(c.c3))));
    const __m256d third = _mm256_mul_pd(
        scaleR2, _mm256_mul_pd(r2, _mm256_add_pd(Load(c.c4), _mm256_mul_pd(r, Load(c.c5)))));
    return _mm256_add_pd(scale, _mm256_add_pd(_mm256_add_pd(first, second), third));
}

// ExpQuadDirect with the upper lanes' values taken from x itself and the constants in memory.
VORBIX_AVX2_INLINE __m256d ExpDirect4(__m256d x) {
    return ExpQuadDirect(x, _mm256_extractf128_pd(x, 1), kQuadConstants);
}

} // namespace fast_exp

void LogisticOfNetInputsAvx512(const float* netInputs, float* activations, int count);
void LogisticOfNetInputsAvx2(const float* netInputs, float* activations, int count);
