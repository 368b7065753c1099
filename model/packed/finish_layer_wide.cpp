// GCC 12's AVX-512 intrinsics start some results from a deliberately undefined register, which
// its own warnings then report once they are inlined here.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <cstring>

#include "model/fast_exp.h"
#include "model/fast_exp_wide.h"
#include "model/packed/finish_layer.h"

// Lane by lane the operations of NetInputPair and LogisticPair. The last block of a layer loads
// only its units (masked, or through a zero-padded copy); the other lanes compute 0 + 0 and are
// thrown away.

namespace {

#define VORBIX_AVX512 __attribute__((target("avx512f")))
#define VORBIX_AVX2 __attribute__((target("avx2")))

VORBIX_AVX512 inline __m256 NetInputs8(__m512d d, __m512d bias, __m512d quad, bool withQuad,
                                       __m512d squares) {
    if (!withQuad)
        return _mm256_add_ps(_mm512_cvtpd_ps(bias), _mm512_cvtpd_ps(d));
    const __m512d t = _mm512_add_pd(bias, _mm512_cvtps_pd(_mm512_cvtpd_ps(d)));
    return _mm512_cvtpd_ps(
        _mm512_add_pd(_mm512_mul_pd(quad, squares), _mm512_cvtps_pd(_mm512_cvtpd_ps(t))));
}

VORBIX_AVX2 inline __m128 NetInputs4(__m256d d, __m256d bias, __m256d quad, bool withQuad,
                                     __m256d squares) {
    if (!withQuad)
        return _mm_add_ps(_mm256_cvtpd_ps(bias), _mm256_cvtpd_ps(d));
    const __m256d t = _mm256_add_pd(bias, _mm256_cvtps_pd(_mm256_cvtpd_ps(d)));
    return _mm256_cvtpd_ps(
        _mm256_add_pd(_mm256_mul_pd(quad, squares), _mm256_cvtps_pd(_mm256_cvtpd_ps(t))));
}

} // namespace

VORBIX_AVX512 void FinishLayerAvx512(const double* sums, int units, const double* bias,
                                     const double* quad, bool withQuad, double squares,
                                     float* activations) {
    const __m512d q = _mm512_set1_pd(squares);
    const __m512i sign = _mm512_set1_epi64(INT64_MIN);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d limit = _mm512_set1_pd(fast_exp::kDirectLimit);
    for (int start = 0; start < units; start += 8) {
        const int lanes = units - start < 8 ? units - start : 8;
        const __mmask8 mask = static_cast<__mmask8>((1u << lanes) - 1);
        const __m256 n = NetInputs8(_mm512_maskz_loadu_pd(mask, sums + start),
                                    _mm512_maskz_loadu_pd(mask, bias + start),
                                    _mm512_maskz_loadu_pd(mask, quad + start), withQuad, q);
        // -n, exactly; |n| <= 700 in every lane (false for NaN) or the block goes the long way.
        const __m512i wide = _mm512_castpd_si512(_mm512_cvtps_pd(n));
        const __m512d x = _mm512_castsi512_pd(_mm512_xor_epi64(wide, sign));
        const __m512d magnitude = _mm512_castsi512_pd(_mm512_andnot_epi64(sign, wide));
        float block[8];
        if (_mm512_cmp_pd_mask(magnitude, limit, _CMP_LE_OQ) != 0xff) {
            float netInputs[8];
            _mm256_storeu_ps(netInputs, n);
            LogisticOfNetInputs(netInputs, block, lanes);
        } else {
            const __m512d e = fast_exp::ExpDirect8(x);
            _mm256_storeu_ps(block, _mm512_cvtpd_ps(_mm512_div_pd(one, _mm512_add_pd(one, e))));
        }
        if (lanes == 8)
            std::memcpy(activations + start, block, sizeof block);
        else
            std::memcpy(activations + start, block, lanes * sizeof(float));
    }
}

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
