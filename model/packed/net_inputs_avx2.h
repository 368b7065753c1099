// The net inputs of four units at once with AVX2: lane by lane the operations of NetInputPair
// (model/packed/net_input_pair.h), for the wide layer finish and the batch pass.
#pragma once

#include <immintrin.h>

#include "model/packed/vector_target.h"

VORBIX_AVX2 inline __m128 NetInputs4(__m256d d, __m256d bias, __m256d quad, bool withQuad,
                                     __m256d squares) {
    if (!withQuad)
        return _mm_add_ps(_mm256_cvtpd_ps(bias), _mm256_cvtpd_ps(d));
    const __m256d t = _mm256_add_pd(bias, _mm256_cvtps_pd(_mm256_cvtpd_ps(d)));
    return _mm256_cvtpd_ps(
        _mm256_add_pd(_mm256_mul_pd(quad, squares), _mm256_cvtps_pd(_mm256_cvtpd_ps(t))));
}
