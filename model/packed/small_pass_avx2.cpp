// The small pass for the AVX2 and AVX-512 paths: the hidden units four to a register, so that
// their exponentials and logistic divisions are computed side by side, one register for up to
// four units. Every lane runs the operations of the two-lane pass
// (model/packed/small_pass_sse2.cpp) in the same order, its exponential those of ExpPairDirect, on
// the same negated weights, so the bits are the same. First, so that its warning settings cover the
// intrinsics' headers.
#include "model/packed/vector_target.h"

#include <immintrin.h>

#include "model/fast_exp_pair.h"
#include "model/fast_exp_table.h"
#include "model/fast_exp_wide.h"
#include "model/neural.h"
#include "model/packed/compute_layout.h"
#include "model/packed/net_input_pair.h"
#include "model/packed/small_pass.h"

namespace {

using fast_exp::ExpQuadDirect;
using fast_exp::kQuadConstants;
using fast_exp::Load;
using fast_exp::PairConstants;
using fast_exp::QuadConstants;

// Through a pointer the compiler cannot see through, as PairConstantsInMemory.
inline const QuadConstants& QuadConstantsInMemory() {
    const QuadConstants* constants = &kQuadConstants;
    __asm__("" : "+r"(constants));
    return *constants;
}

VORBIX_AVX2_INLINE __m128d Broadcast(float value) {
    return _mm_set1_pd(static_cast<double>(value));
}

// Two weights stored as floats, widened to doubles (exactly).
VORBIX_AVX2_INLINE __m128d LoadTwo(const float* from) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from))));
}

// The net inputs of four units negated, as NegatedNetInputPair computes them two at a time.
VORBIX_AVX2_INLINE __m128 NegatedNetInputQuad(__m256d negatedD, const float* floatBias,
                                              const double* bias, const double* quad, bool withQuad,
                                              __m256d squares) {
    if (!withQuad)
        return _mm_sub_ps(_mm256_cvtpd_ps(negatedD), _mm_load_ps(floatBias));
    const __m256d negatedT =
        _mm256_sub_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(negatedD)), _mm256_load_pd(bias));
    return _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(negatedT)),
                                         _mm256_mul_pd(_mm256_load_pd(quad), squares)));
}

// The activations of four units from their net inputs negated, before their rounding to
// single; false for a NaN or a large |n| in any lane (padding lanes included), which the tile
// pass handles. The lane-wise twin of LogisticPair.
VORBIX_AVX2_INLINE bool LogisticOfQuad(__m128 negatedNetInputs, const QuadConstants& c,
                                       __m256d* activations) {
    const __m256d x = _mm256_cvtps_pd(negatedNetInputs);
    const __m128d xHigh = _mm_cvtps_pd(_mm_movehl_ps(negatedNetInputs, negatedNetInputs));
    const __m256d inRange =
        _mm256_cmp_pd(_mm256_andnot_pd(Load(c.sign), x), Load(c.directLimit), _CMP_LE_OQ);
    if (_mm256_movemask_pd(inRange) != 0xf)
        return false;
    const __m256d one = Load(c.one);
    *activations = _mm256_div_pd(one, _mm256_add_pd(one, ExpQuadDirect(x, xHigh, c)));
    return true;
}

// Stores the first `count` (1 to 4) floats of a quad.
VORBIX_AVX2_INLINE void StoreQuad(float* to, __m128 quad, int count) {
    if (count >= 4) {
        _mm_storeu_ps(to, quad);
        return;
    }
    if (count >= 2) {
        _mm_storel_pi(reinterpret_cast<__m64*>(to), quad);
        if (count == 3)
            _mm_store_ss(to + 2, _mm_movehl_ps(quad, quad));
        return;
    }
    _mm_store_ss(to, quad);
}

// Stores the first `count` (1 or 2) floats of a pair.
VORBIX_AVX2_INLINE void StorePair(float* to, __m128 pair, int count) {
    if (count >= 2)
        _mm_storel_pi(reinterpret_cast<__m64*>(to), pair);
    else
        _mm_store_ss(to, pair);
}

// HiddenPairs as in the two-lane pass: nhid is 2 * HiddenPairs or one less, in
// (HiddenPairs + 1) / 2 registers of four.
template <int HiddenPairs>
VORBIX_AVX2_INLINE bool SmallPassBody(const float* inputs, float* hiddenOut, float* outputs,
                                      const ComputeLayout* layout, int32_t options) {
    constexpr int kQuads = (HiddenPairs + 1) / 2;
    // The units in the last register when nhid is even; one less when it is odd.
    constexpr int kLastUnits = 2 * HiddenPairs - 4 * (kQuads - 1);
    const int nin = layout->nin;
    const bool evenHidden = layout->nhid == 2 * HiddenPairs;
    const int nout = layout->nout;
    const QuadConstants& c = QuadConstantsInMemory();

    const float squaresSum = SquaredInputsSum(inputs, nin, options);

    // As in the two-lane pass: each sum starts from its first term; a row holds the hidden
    // units padded to a multiple of four.
    constexpr int kRowUnits = 4 * kQuads;
    __m256d acc[kQuads];
    const double* row = layout->smallHidWeights;
    int i = 0;
    if (nin > 0) {
        const __m256d x = _mm256_set1_pd(static_cast<double>(inputs[0]));
#pragma GCC unroll 2
        for (int q = 0; q < kQuads; ++q)
            acc[q] = _mm256_mul_pd(_mm256_load_pd(row + 4 * q), x);
        row += kRowUnits;
        i = 1;
    } else {
#pragma GCC unroll 2
        for (int q = 0; q < kQuads; ++q)
            acc[q] = _mm256_setzero_pd();
    }
    for (; i < nin; ++i, row += kRowUnits) {
        const __m256d x = _mm256_set1_pd(static_cast<double>(inputs[i]));
#pragma GCC unroll 2
        for (int q = 0; q < kQuads; ++q) {
            acc[q] = _mm256_add_pd(acc[q], _mm256_mul_pd(_mm256_load_pd(row + 4 * q), x));
        }
    }

    // Hidden activations, as floats into the network and for the output sums.
    const bool hiddenQuad = (options & kOptHiddenQuad) != 0;
    const __m256d squares = _mm256_set1_pd(static_cast<double>(squaresSum));
    __m256d hidden[kQuads]; // before their rounding to single
#pragma GCC unroll 2
    for (int q = 0; q < kQuads; ++q) {
        const __m128 n =
            NegatedNetInputQuad(acc[q], layout->smallHidBias + 4 * q, layout->hidBias + 4 * q,
                                layout->hidQuad + 4 * q, hiddenQuad, squares);
        if (!LogisticOfQuad(n, c, &hidden[q]))
            return false;
        const __m128 activation = _mm256_cvtpd_ps(hidden[q]);
        if (q < kQuads - 1)
            StoreQuad(hiddenOut + 4 * q, activation, 4);
        else if (evenHidden)
            StoreQuad(hiddenOut + 4 * q, activation, kLastUnits);
        else
            StoreQuad(hiddenOut + 4 * q, activation, kLastUnits - 1);
    }
    if (nout == 0)
        return true;

    // Terms in hidden-unit order, with the weights negated; a padding unit (odd nhid) adds no
    // term. Each pair of activations rounded to single on its own: the first pair is ready sooner
    // than after rounding all four at once, and the second is added later.
    __m128d units[2 * kQuads];
#pragma GCC unroll 2
    for (int q = 0; q < kQuads; ++q) {
        units[2 * q] = RoundToSingle(_mm256_castpd256_pd128(hidden[q]));
        units[2 * q + 1] = RoundToSingle(_mm256_extractf128_pd(hidden[q], 1));
    }
    // One output (the usual case): the sums and the exponential in the low lane only, with
    // scalar operations, which need no unit spread over both lanes and read one table entry.
    // The high lane stays a sane value (zero weights), as the pair's NegatedNetInputPair reads it.
    const double* weights = layout->smallOutWeights; // the two outputs of each hidden unit
    const bool oneOutput = nout == 1;
    __m128d out;
    if (oneOutput) {
        out = _mm_mul_sd(_mm_load_pd(weights), units[0]);
#pragma GCC unroll 8
        for (int h = 1; h < 2 * HiddenPairs; ++h) {
            if (h < 2 * HiddenPairs - 1 || evenHidden) {
                const __m128d pair = units[h / 2];
                const __m128d unit = h % 2 == 0 ? pair : _mm_unpackhi_pd(pair, pair);
                out = _mm_add_sd(out, _mm_mul_sd(_mm_load_pd(weights + 2 * h), unit));
            }
        }
    } else {
        out = _mm_mul_pd(_mm_load_pd(weights), _mm_unpacklo_pd(units[0], units[0]));
#pragma GCC unroll 8
        for (int h = 1; h < 2 * HiddenPairs; ++h) {
            if (h < 2 * HiddenPairs - 1 || evenHidden) {
                const __m128d pair = units[h / 2];
                const __m128d unit =
                    h % 2 == 0 ? _mm_unpacklo_pd(pair, pair) : _mm_unpackhi_pd(pair, pair);
                out = _mm_add_pd(out, _mm_mul_pd(_mm_load_pd(weights + 2 * h), unit));
            }
        }
    }
    if ((options & kOptDirect) && nin > 0) {
        out = RoundToSingle(out);
        const float* direct = layout->outDirect;
        for (int k = 0; k < nin; ++k, direct += kQuadUnits)
            out = _mm_sub_pd(out, _mm_mul_pd(LoadTwo(direct), Broadcast(inputs[k])));
    }
    const __m128 outInputs = NegatedNetInputPair(
        out,
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(layout->smallOutBias))),
        _mm_load_pd(layout->outBias), _mm_load_pd(layout->outQuad), (options & kOptOutputQuad) != 0,
        _mm256_castpd256_pd128(squares));
    const PairConstants& pc = fast_exp::PairConstantsInMemory();
    __m128 activation;
    if (oneOutput) {
        if (!fast_exp::LogisticOne(_mm_cvtps_pd(outInputs), pc, &activation))
            return false;
        _mm_store_ss(outputs, activation);
        return true;
    }
    if (!fast_exp::LogisticPair(_mm_cvtps_pd(outInputs), pc, &activation))
        return false;
    StorePair(outputs, activation, nout);
    return true;
}

// The body twice: once for the option sets that add no weights (the usual case), where every
// test of an option and the sum of squares fold away, and once for the others.
template <int HiddenPairs>
VORBIX_AVX2_INLINE bool SmallPassOfOptions(const float* inputs, float* hidden, float* outputs,
                                           const ComputeLayout* layout, int32_t options) {
    constexpr int32_t kWeightOptions = kOptDirect | kOptHiddenQuad | kOptOutputQuad;
    if ((options & kWeightOptions) == 0)
        return SmallPassBody<HiddenPairs>(inputs, hidden, outputs, layout, 0);
    return SmallPassBody<HiddenPairs>(inputs, hidden, outputs, layout, options);
}

template <int HiddenPairs>
VORBIX_AVX2 bool SmallPassOnBuffersOf(const float* inputs, float* hidden, float* outputs,
                                      const ComputeLayout* layout, int32_t options) {
    return SmallPassOfOptions<HiddenPairs>(inputs, hidden, outputs, layout, options);
}

template <int HiddenPairs>
VORBIX_AVX2 void SmallPassOfNet(CNeural* net, ComputeLayout* layout, int32_t options) {
    if (!SmallPassOfOptions<HiddenPairs>(net->inputs, net->hidden, net->outputs, layout, options))
        TiledPass(net, layout, options);
}

} // namespace

const SmallPasses kSmallPassesAvx2 = {
    {nullptr, SmallPassOnBuffersOf<1>, SmallPassOnBuffersOf<2>, SmallPassOnBuffersOf<3>,
     SmallPassOnBuffersOf<kMaxHiddenPairs>},
    {TiledPass, SmallPassOfNet<1>, SmallPassOfNet<2>, SmallPassOfNet<3>,
     SmallPassOfNet<kMaxHiddenPairs>},
};
