// The net inputs of two units at once, for the packed passes.
#pragma once

#include <emmintrin.h>

#include "model/squared_inputs.h"

// Both lanes rounded to single precision and back: the "store as single" of the plain pass.
inline __m128d RoundToSingle(__m128d v) {
    return _mm_cvtps_pd(_mm_cvtpd_ps(v));
}

// The net inputs of a pair of units from their sums d: d rounded to single, plus the bias, plus
// the optional quadratic term (quad weight times the sum of squares), rounded to single; the two
// floats come back in the low lanes. Without the quadratic term the bias is added in single
// precision: a sum of two singles rounded to double and then to single equals the sum rounded
// to single once (double has more than twice single's precision), and this saves a round trip
// between the precisions on the pass's critical path.
inline __m128 NetInputPair(__m128d d, __m128d bias, __m128d quad, bool withQuad, __m128d squares) {
    if (!withQuad)
        return _mm_add_ps(_mm_cvtpd_ps(bias), _mm_cvtpd_ps(d));
    const __m128d t = _mm_add_pd(bias, RoundToSingle(d));
    return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(quad, squares), RoundToSingle(t)));
}

// NetInputPair negated, -n (what the logistic function takes), from the sums negated (-d: the
// small pass stores its weights negated), with the bias as floats for the sum without the
// quadratic term. Each step is NetInputPair's with its operands negated and an addition turned
// into a subtraction, and rounding to nearest is symmetric, so the result is -n exactly; only
// an exact zero may come out with the other sign, and e^+0 = e^-0. This saves negating n on
// the pass's critical path.
inline __m128 NegatedNetInputPair(__m128d negatedD, __m128 floatBias, __m128d bias, __m128d quad,
                                  bool withQuad, __m128d squares) {
    if (!withQuad)
        return _mm_sub_ps(_mm_cvtpd_ps(negatedD), floatBias);
    const __m128d negatedT = _mm_sub_pd(RoundToSingle(negatedD), bias);
    return _mm_cvtpd_ps(_mm_sub_pd(RoundToSingle(negatedT), _mm_mul_pd(quad, squares)));
}
