// The layer finish with AVX-512: lane by lane the operations of NetInputPair and LogisticPair,
// eight units at a time. The layout's arrays and the sums are padded to four units; padding
// lanes compute 0 + 0 and are thrown away.
// First, so that its warning settings cover the intrinsics' headers.
#include "model/packed/vector_target.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "model/fast_exp.h"
#include "model/fast_exp_wide.h"
#include "model/packed/finish_layer.h"
#include "model/packed/net_inputs_avx2.h"

// Blocks of eight units; the rest (under eight) through the AVX2 finish. The net inputs are
// those of NetInputs4, four units at a time.
VORBIX_AVX512 void FinishLayerAvx512(const double* sums, int units, const double* bias,
                                     const double* quad, bool withQuad, double squares,
                                     float* activations) {
    const __m256d q = _mm256_set1_pd(squares);
    const __m512i sign = _mm512_set1_epi64(INT64_MIN);
    const __m512d one = _mm512_set1_pd(1.0);
    int start = 0;
    for (; start + 8 <= units; start += 8) {
        const __m128 low = NetInputs4(_mm256_loadu_pd(sums + start), _mm256_loadu_pd(bias + start),
                                      _mm256_loadu_pd(quad + start), withQuad, q);
        const __m128 high =
            NetInputs4(_mm256_loadu_pd(sums + start + 4), _mm256_loadu_pd(bias + start + 4),
                       _mm256_loadu_pd(quad + start + 4), withQuad, q);
        const __m256 n = _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
        // -n, exactly; |n| <= 700 in every lane (false for NaN) or the block goes the long way.
        const __m512i wide = _mm512_castpd_si512(_mm512_cvtps_pd(n));
        const __m512d x = _mm512_castsi512_pd(_mm512_xor_epi64(wide, sign));
        const __m512d magnitude = _mm512_castsi512_pd(_mm512_andnot_epi64(sign, wide));
        if (_mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(fast_exp::kDirectLimit), _CMP_LE_OQ) !=
            0xff) {
            float netInputs[8];
            _mm256_storeu_ps(netInputs, n);
            LogisticOfNetInputs(netInputs, activations + start, 8);
            continue;
        }
        const __m512d e = fast_exp::ExpDirect8(x);
        _mm256_storeu_ps(activations + start,
                         _mm512_cvtpd_ps(_mm512_div_pd(one, _mm512_add_pd(one, e))));
    }
    if (start < units) {
        FinishLayerAvx2(sums + start, units - start, bias + start, quad + start, withQuad, squares,
                        activations + start);
    }
}
