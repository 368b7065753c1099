// The exponential and the batch logistic (LogisticOfNetInputs) eight and four lanes at a time,
// for the AVX-512 and AVX2 passes. Every lane runs the operations of the two-lane ExpPairDirect
// in the same order, so each result has the same bits; a block with a NaN or a net input beyond
// +-700 goes to LogisticOfNetInputs whole.
#pragma once

#include <immintrin.h>

#include "model/fast_exp_pair.h"
#include "model/fast_exp_table.h"

namespace fast_exp {

// The table as 64-bit words: entry j's scale bits at 2j, its tail at 2j + 1.
inline const long long* TableWords() {
    return reinterpret_cast<const long long*>(kExpTable);
}

inline __attribute__((target("avx512f"), always_inline)) __m512d ExpDirect8(__m512d x) {
    const __m512d shift = _mm512_set1_pd(kRoundingShift);
    const __m512d shifted = _mm512_add_pd(_mm512_mul_pd(x, _mm512_set1_pd(kNOverLn2)), shift);
    const __m512i k = _mm512_castpd_si512(shifted);
    const __m512d kd = _mm512_sub_pd(shifted, shift);
    const __m512d r =
        _mm512_sub_pd(_mm512_sub_pd(x, _mm512_mul_pd(kd, _mm512_set1_pd(kLn2OverNHi))),
                      _mm512_mul_pd(kd, _mm512_set1_pd(kLn2OverNLo)));

    const __m512i word = _mm512_slli_epi64(_mm512_and_epi64(k, _mm512_set1_epi64(kTableMask)), 1);
    const __m512i scaleBits = _mm512_i64gather_epi64(word, TableWords(), 8);
    const __m512d tail = _mm512_castsi512_pd(
        _mm512_i64gather_epi64(_mm512_add_epi64(word, _mm512_set1_epi64(1)), TableWords(), 8));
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

inline __attribute__((target("avx2"), always_inline)) __m256d ExpDirect4(__m256d x) {
    const __m256d shift = _mm256_set1_pd(kRoundingShift);
    const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(kNOverLn2)), shift);
    const __m256i k = _mm256_castpd_si256(shifted);
    const __m256d kd = _mm256_sub_pd(shifted, shift);
    const __m256d r =
        _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(kd, _mm256_set1_pd(kLn2OverNHi))),
                      _mm256_mul_pd(kd, _mm256_set1_pd(kLn2OverNLo)));

    const __m256i word = _mm256_slli_epi64(_mm256_and_si256(k, _mm256_set1_epi64x(kTableMask)), 1);
    const __m256i scaleBits = _mm256_i64gather_epi64(TableWords(), word, 8);
    const __m256d tail = _mm256_castsi256_pd(
        _mm256_i64gather_epi64(TableWords(), _mm256_add_epi64(word, _mm256_set1_epi64x(1)), 8));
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
