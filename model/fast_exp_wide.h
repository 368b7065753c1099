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

    // Each lane's entry {scaleBits, tail} in one 16-byte load, then regrouped: eight loads take
    // far less time than two gathers (a layer's finish, half).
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

VORBIX_AVX2_INLINE __m256d ExpDirect4(__m256d x) {
    const __m256d shift = _mm256_set1_pd(kRoundingShift);
    const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(kNOverLn2)), shift);
    const __m256i k = _mm256_castpd_si256(shifted);
    const __m256d kd = _mm256_sub_pd(shifted, shift);
    const __m256d r =
        _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(kd, _mm256_set1_pd(kLn2OverNHi))),
                      _mm256_mul_pd(kd, _mm256_set1_pd(kLn2OverNLo)));

    long long j[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(j),
                        _mm256_and_si256(k, _mm256_set1_epi64x(kTableMask)));
    const __m256i even = _mm256_inserti128_si256(
        _mm256_castsi128_si256(Entry(static_cast<int>(j[0]))), Entry(static_cast<int>(j[2])), 1);
    const __m256i odd = _mm256_inserti128_si256(
        _mm256_castsi128_si256(Entry(static_cast<int>(j[1]))), Entry(static_cast<int>(j[3])), 1);
    const __m256i scaleBits = _mm256_unpacklo_epi64(even, odd);
    const __m256d tail = _mm256_castsi256_pd(_mm256_unpackhi_epi64(even, odd));
    const __m256d scale =
        _mm256_castsi256_pd(_mm256_add_epi64(scaleBits, _mm256_slli_epi64(k, kIndexShift)));

    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d scaleR2 = _mm256_mul_pd(scale, r2);
    const __m256d first = _mm256_mul_pd(scale, _mm256_add_pd(tail, r));
    const __m256d second = _mm256_mul_pd(
        scaleR2, _mm256_add_pd(_mm256_set1_pd(kC2), _mm256_mul_pd(r, _mm256_set1_pd(kC3))));
    const __m256d third = _mm256_mul_pd(
        scaleR2, _mm256_mul_pd(r2, _mm256_add_pd(_mm256_set1_pd(kC4),
                                                 _mm256_mul_pd(r, _mm256_set1_pd(kC5)))));
    return _mm256_add_pd(scale, _mm256_add_pd(_mm256_add_pd(first, second), third));
}

} // namespace fast_exp

void LogisticOfNetInputsAvx512(const float* netInputs, float* activations, int count);
void LogisticOfNetInputsAvx2(const float* netInputs, float* activations, int count);
