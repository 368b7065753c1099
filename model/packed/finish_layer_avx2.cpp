// The layer finish and the row net inputs with AVX2: lane by lane the operations of NetInputPair
// and LogisticPair, four units at a time. The layout's arrays and the sums are padded to four
// units; padding lanes compute 0 + 0 and are thrown away.
// First, so that its warning settings cover the intrinsics' headers.
#include "model/packed/vector_target.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "model/fast_exp.h"
#include "model/fast_exp_wide.h"
#include "model/packed/finish_layer.h"
#include "model/packed/net_inputs_avx2.h"

VORBIX_AVX2 void FinishLayerAvx2(const double* sums, int units, const double* bias,
                                 const double* quad, bool withQuad, double squares,
                                 float* activations) {
    const __m256d q = _mm256_set1_pd(squares);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d limit = _mm256_set1_pd(fast_exp::kDirectLimit);
    for (int start = 0; start < units; start += 4) {
        const int lanes = units - start < 4 ? units - start : 4;
        // Layout arrays are padded to four units; sums of a batch row are as well.
        const __m128 n = NetInputs4(_mm256_loadu_pd(sums + start), _mm256_loadu_pd(bias + start),
                                    _mm256_loadu_pd(quad + start), withQuad, q);
        const __m256d wide = _mm256_cvtps_pd(n);
        const __m256d x = _mm256_xor_pd(wide, sign);
        const __m256d inRange = _mm256_cmp_pd(_mm256_andnot_pd(sign, wide), limit, _CMP_LE_OQ);
        float block[4];
        if (_mm256_movemask_pd(inRange) != 0xf) {
            float netInputs[4];
            _mm_storeu_ps(netInputs, n);
            LogisticOfNetInputs(netInputs, block, lanes);
        } else {
            const __m256d e = fast_exp::ExpDirect4(x);
            _mm_storeu_ps(block, _mm256_cvtpd_ps(_mm256_div_pd(one, _mm256_add_pd(one, e))));
        }
        std::memcpy(activations + start, block, lanes * sizeof(float));
    }
}

// Four units at a time; the last four's padding lanes are computed and not stored.
VORBIX_AVX2 void RowNetInputsAvx2(const double* sums, int units, const double* bias,
                                  const double* quad, bool withQuad, double squares,
                                  float* netInputs) {
    const __m256d q = _mm256_set1_pd(squares);
    int u = 0;
    for (; u + 4 <= units; u += 4) {
        _mm_storeu_ps(netInputs + u,
                      NetInputs4(_mm256_loadu_pd(sums + u), _mm256_loadu_pd(bias + u),
                                 _mm256_loadu_pd(quad + u), withQuad, q));
    }
    if (u < units) {
        const __m128i lanes =
            _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(units - u));
        _mm_maskstore_ps(netInputs + u, lanes,
                         NetInputs4(_mm256_loadu_pd(sums + u), _mm256_loadu_pd(bias + u),
                                    _mm256_loadu_pd(quad + u), withQuad, q));
    }
}
