#include "model/packed/small_pass.h"

#include <emmintrin.h>

#include <cstring>

#include "model/fast_exp_pair.h"
#include "model/neural.h"
#include "model/packed/compute_layout.h"
#include "model/packed/net_input_pair.h"

// The tile pass spends most of a small network's time on bookkeeping: work areas in memory,
// loops over tiles, calls per tile. Here the hidden units (at most eight, two per register) and
// the outputs (one register) stay in registers throughout. Every sum still adds its terms one at
// a time in index order and rounds where the plain pass rounds, so the bits are the same. The
// weights are read negated (the layout's small copies), so every sum, and then every net input,
// comes out negated, as the logistic function takes it (NegatedNetInputPair).

namespace {

using fast_exp::PairConstants;

__m128d Broadcast(float value) {
    return _mm_set1_pd(static_cast<double>(value));
}

// Two weights stored as floats, widened to doubles (exactly).
inline __m128d LoadTwo(const float* from) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from))));
}

// Two floats into the low lanes.
inline __m128 LoadTwoFloats(const float* from) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
}

// The activations of a pair of units as two floats in the low lanes, from their net inputs
// negated; false for a NaN or a large |n|, which the tile pass handles.
inline bool LogisticOfPair(__m128 negatedNetInputs, const PairConstants& c, __m128* activations) {
    return fast_exp::LogisticPair(_mm_cvtps_pd(negatedNetInputs), c, activations);
}

// Stores the first `count` (1 or 2) floats of a pair.
inline void StorePair(float* to, __m128 pair, int count) {
    if (count >= 2) {
        const double twoFloats = _mm_cvtsd_f64(_mm_castps_pd(pair));
        std::memcpy(to, &twoFloats, sizeof twoFloats);
    } else {
        to[0] = _mm_cvtss_f32(pair);
    }
}

// nhid is 2 * HiddenPairs or one less.
template <int HiddenPairs>
inline __attribute__((always_inline)) bool
SmallPassBody(const float* inputs, float* hiddenOut, float* outputs, const ComputeLayout* layout,
              int32_t options) {
    const int nin = layout->nin;
    const bool evenHidden = layout->nhid == 2 * HiddenPairs;
    const int nout = layout->nout;
    const PairConstants& c = fast_exp::PairConstantsInMemory();

    const __m128d squares = _mm_set1_pd(SquaredInputsSum(inputs, nin, options));

    // Each sum starts from its first term rather than from 0 + first term: that only changes
    // the sign of a sum that is zero, and a net input of -0 or +0 gives the same activation.
    // A row holds the hidden units padded to a multiple of four.
    constexpr int kRowUnits = (2 * HiddenPairs + 3) / 4 * 4;
    __m128d acc[HiddenPairs];
    const double* row = layout->smallHidWeights;
    int i = 0;
    if (nin > 0) {
        const __m128d x = Broadcast(inputs[0]);
#pragma GCC unroll 4
        for (int p = 0; p < HiddenPairs; ++p)
            acc[p] = _mm_mul_pd(_mm_load_pd(row + 2 * p), x);
        row += kRowUnits;
        i = 1;
    } else {
#pragma GCC unroll 4
        for (int p = 0; p < HiddenPairs; ++p)
            acc[p] = _mm_setzero_pd();
    }
    for (; i < nin; ++i, row += kRowUnits) {
        const __m128d x = Broadcast(inputs[i]);
#pragma GCC unroll 4
        for (int p = 0; p < HiddenPairs; ++p)
            acc[p] = _mm_add_pd(acc[p], _mm_mul_pd(_mm_load_pd(row + 2 * p), x));
    }

    // Hidden activations, as floats into the network and as doubles for the output sums.
    __m128d hidden[HiddenPairs];
    const bool hiddenQuad = (options & kOptHiddenQuad) != 0;
#pragma GCC unroll 4
    for (int p = 0; p < HiddenPairs; ++p) {
        const __m128 netInputs =
            NegatedNetInputPair(acc[p], LoadTwoFloats(layout->smallHidBias + 2 * p),
                                _mm_load_pd(layout->hidBias + 2 * p),
                                _mm_load_pd(layout->hidQuad + 2 * p), hiddenQuad, squares);
        __m128 activation;
        if (p < HiddenPairs - 1 || evenHidden) {
            if (!LogisticOfPair(netInputs, c, &activation))
                return false;
            StorePair(hiddenOut + 2 * p, activation, 2);
        } else { // the last pair holds one unit and a padding one
            if (!fast_exp::LogisticOne(_mm_cvtps_pd(netInputs), c, &activation))
                return false;
            StorePair(hiddenOut + 2 * p, activation, 1);
        }
        hidden[p] = _mm_cvtps_pd(activation);
    }
    if (nout == 0)
        return true;

    // Terms in hidden-unit order; a padding unit (odd nhid) adds no term. A row holds the two
    // outputs' weights of one hidden unit, negated; the direct terms are subtracted. One output
    // (the usual case) is summed in the low lane alone, which needs no unit spread over both
    // lanes; the high lane keeps a sane value (zero weights) for NegatedNetInputPair.
    const double* weights = layout->smallOutWeights;
    const bool oneOutput = nout == 1;
    __m128d out;
    if (oneOutput) {
        out = _mm_mul_sd(_mm_load_pd(weights), hidden[0]);
#pragma GCC unroll 4
        for (int p = 0; p < HiddenPairs; ++p) {
            if (p > 0)
                out = _mm_add_sd(out, _mm_mul_sd(_mm_load_pd(weights + 4 * p), hidden[p]));
            if (p < HiddenPairs - 1 || evenHidden) {
                out = _mm_add_sd(out, _mm_mul_sd(_mm_load_pd(weights + 4 * p + 2),
                                                 _mm_unpackhi_pd(hidden[p], hidden[p])));
            }
        }
    } else {
        out = _mm_mul_pd(_mm_load_pd(weights), _mm_unpacklo_pd(hidden[0], hidden[0]));
#pragma GCC unroll 4
        for (int p = 0; p < HiddenPairs; ++p) {
            if (p > 0) {
                out = _mm_add_pd(out, _mm_mul_pd(_mm_load_pd(weights + 4 * p),
                                                 _mm_unpacklo_pd(hidden[p], hidden[p])));
            }
            if (p < HiddenPairs - 1 || evenHidden) {
                out = _mm_add_pd(out, _mm_mul_pd(_mm_load_pd(weights + 4 * p + 2),
                                                 _mm_unpackhi_pd(hidden[p], hidden[p])));
            }
        }
    }
    if ((options & kOptDirect) && nin > 0) {
        out = RoundToSingle(out);
        const float* direct = layout->outDirect;
        for (int k = 0; k < nin; ++k, direct += kQuadUnits)
            out = _mm_sub_pd(out, _mm_mul_pd(LoadTwo(direct), Broadcast(inputs[k])));
    }
    const __m128 netInputs =
        NegatedNetInputPair(out, LoadTwoFloats(layout->smallOutBias), _mm_load_pd(layout->outBias),
                            _mm_load_pd(layout->outQuad), (options & kOptOutputQuad) != 0, squares);
    __m128 activation;
    if (oneOutput) {
        if (!fast_exp::LogisticOne(_mm_cvtps_pd(netInputs), c, &activation))
            return false;
        outputs[0] = _mm_cvtss_f32(activation);
        return true;
    }
    if (!LogisticOfPair(netInputs, c, &activation))
        return false;
    StorePair(outputs, activation, nout);
    return true;
}

// The body twice: once for the option sets that add no weights (the usual case), where every
// test of an option and the sum of squares fold away, and once for the others.
template <int HiddenPairs>
inline __attribute__((always_inline)) bool
SmallPassOfOptions(const float* inputs, float* hidden, float* outputs, const ComputeLayout* layout,
                   int32_t options) {
    constexpr int32_t kWeightOptions = kOptDirect | kOptHiddenQuad | kOptOutputQuad;
    if ((options & kWeightOptions) == 0)
        return SmallPassBody<HiddenPairs>(inputs, hidden, outputs, layout, 0);
    return SmallPassBody<HiddenPairs>(inputs, hidden, outputs, layout, options);
}

template <int HiddenPairs>
bool SmallPassOnBuffersOf(const float* inputs, float* hidden, float* outputs,
                          const ComputeLayout* layout, int32_t options) {
    return SmallPassOfOptions<HiddenPairs>(inputs, hidden, outputs, layout, options);
}

template <int HiddenPairs>
void SmallPassOfNet(CNeural* net, ComputeLayout* layout, int32_t options) {
    if (!SmallPassOfOptions<HiddenPairs>(net->inputs, net->hidden, net->outputs, layout, options))
        TiledPass(net, layout, options);
}

} // namespace

const SmallPasses kSmallPassesSse2 = {
    {nullptr, SmallPassOnBuffersOf<1>, SmallPassOnBuffersOf<2>, SmallPassOnBuffersOf<3>,
     SmallPassOnBuffersOf<kMaxHiddenPairs>},
    {TiledPass, SmallPassOfNet<1>, SmallPassOfNet<2>, SmallPassOfNet<3>,
     SmallPassOfNet<kMaxHiddenPairs>},
};

int SmallPassPairs(int nhid, int nout) {
    if (nhid < 1 || nhid > 2 * kMaxHiddenPairs || nout > 2)
        return 0;
    return (nhid + 1) / 2;
}
