// First, so that its warning settings cover the intrinsics' headers.
#include "model/packed/vector_target.h"

#include "model/fast_exp_wide.h"

#include <immintrin.h>

#include <cstdint>

#include "model/fast_exp.h"
#include "model/fast_exp_pair.h"
#include "model/fast_exp_table.h"

using namespace fast_exp;

VORBIX_AVX512 void LogisticOfNetInputsAvx512(const float* netInputs, float* activations,
                                             int count) {
    const __m512i sign = _mm512_set1_epi64(INT64_MIN);
    const __m512d one = _mm512_set1_pd(1.0);
    int u = 0;
    // Two blocks of eight at a time when both are in range: two independent chains of the
    // exponential and the division, so that one's latency hides the other's.
    for (; u + 16 <= count; u += 16) {
        const __m512i n0 = _mm512_castpd_si512(_mm512_cvtps_pd(_mm256_loadu_ps(netInputs + u)));
        const __m512i n1 = _mm512_castpd_si512(_mm512_cvtps_pd(_mm256_loadu_ps(netInputs + u + 8)));
        const __m512d limit = _mm512_set1_pd(kDirectLimit);
        const __mmask8 in0 = _mm512_cmp_pd_mask(_mm512_castsi512_pd(_mm512_andnot_epi64(sign, n0)),
                                                limit, _CMP_LE_OQ);
        const __mmask8 in1 = _mm512_cmp_pd_mask(_mm512_castsi512_pd(_mm512_andnot_epi64(sign, n1)),
                                                limit, _CMP_LE_OQ);
        if (in0 != 0xff || in1 != 0xff)
            break; // the blocks of eight below take the long way where they must
        const __m512d e0 = ExpDirect8(_mm512_castsi512_pd(_mm512_xor_epi64(n0, sign)));
        const __m512d e1 = ExpDirect8(_mm512_castsi512_pd(_mm512_xor_epi64(n1, sign)));
        _mm256_storeu_ps(activations + u,
                         _mm512_cvtpd_ps(_mm512_div_pd(one, _mm512_add_pd(one, e0))));
        _mm256_storeu_ps(activations + u + 8,
                         _mm512_cvtpd_ps(_mm512_div_pd(one, _mm512_add_pd(one, e1))));
    }
    for (; u + 8 <= count; u += 8) {
        // -n, exactly; |n| <= 700 in every lane (false for NaN) or the block goes the long way.
        const __m512i n = _mm512_castpd_si512(_mm512_cvtps_pd(_mm256_loadu_ps(netInputs + u)));
        const __m512d x = _mm512_castsi512_pd(_mm512_xor_epi64(n, sign));
        const __m512d magnitude = _mm512_castsi512_pd(_mm512_andnot_epi64(sign, n));
        if (_mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(kDirectLimit), _CMP_LE_OQ) != 0xff) {
            LogisticOfNetInputs(netInputs + u, activations + u, 8);
            continue;
        }
        const __m512d e = ExpDirect8(x);
        _mm256_storeu_ps(activations + u,
                         _mm512_cvtpd_ps(_mm512_div_pd(one, _mm512_add_pd(one, e))));
    }
    if (u < count)
        LogisticOfNetInputs(netInputs + u, activations + u, count - u);
}

VORBIX_AVX2 void LogisticOfNetInputsAvx2(const float* netInputs, float* activations, int count) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d one = _mm256_set1_pd(1.0);
    int u = 0;
    for (; u + 4 <= count; u += 4) {
        const __m256d n = _mm256_cvtps_pd(_mm_loadu_ps(netInputs + u));
        const __m256d x = _mm256_xor_pd(n, sign);
        const __m256d inRange =
            _mm256_cmp_pd(_mm256_andnot_pd(sign, n), _mm256_set1_pd(kDirectLimit), _CMP_LE_OQ);
        if (_mm256_movemask_pd(inRange) != 0xf) {
            LogisticOfNetInputs(netInputs + u, activations + u, 4);
            continue;
        }
        const __m256d e = ExpDirect4(x);
        _mm_storeu_ps(activations + u, _mm256_cvtpd_ps(_mm256_div_pd(one, _mm256_add_pd(one, e))));
    }
    if (u < count)
        LogisticOfNetInputs(netInputs + u, activations + u, count - u);
}
