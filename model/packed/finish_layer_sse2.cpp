// The layer finish and the row net inputs with SSE2: two units per register.
#include <emmintrin.h>

#include <cstring>

#include "model/fast_exp.h"
#include "model/packed/finish_layer.h"
#include "model/packed/net_input_pair.h"

// Net inputs are made a pair at a time and gathered in a stack buffer, so the logistic gets runs
// of up to sixteen. RowNetInputsSse2 forms the same pairs but stores them without the logistic.
// Both load whole pairs, so an odd count reads one padding entry; bias and quad must be 16-byte
// aligned, sums need not be.
void FinishLayerSse2(const double* sums, int units, const double* bias, const double* quad,
                     bool withQuad, double squares, float* activations) {
    constexpr int kChunkUnits = 16;
    const __m128d q = _mm_set1_pd(squares);
    float n[kChunkUnits];
    for (int start = 0; start < units; start += kChunkUnits) {
        const int chunk = units - start < kChunkUnits ? units - start : kChunkUnits;
        // With 21 units the second chunk is 5: three pairs fill n[0] to n[5], and the logistic
        // takes only the first five.
        for (int p = 0; 2 * p < chunk; ++p) {
            const int u = start + 2 * p;
            const __m128 pair = NetInputPair(_mm_loadu_pd(sums + u), _mm_load_pd(bias + u),
                                             _mm_load_pd(quad + u), withQuad, q);
            const double twoFloats = _mm_cvtsd_f64(_mm_castps_pd(pair));
            std::memcpy(n + 2 * p, &twoFloats, sizeof twoFloats); // no alignment needed
        }
        LogisticOfNetInputs(n, activations + start, chunk);
    }
}

// Two units at a time, as NetInputPair computes them.
void RowNetInputsSse2(const double* sums, int units, const double* bias, const double* quad,
                      bool withQuad, double squares, float* netInputs) {
    const __m128d q = _mm_set1_pd(squares);
    int u = 0;
    for (; u + 2 <= units; u += 2) {
        const __m128 pair = NetInputPair(_mm_loadu_pd(sums + u), _mm_load_pd(bias + u),
                                         _mm_load_pd(quad + u), withQuad, q);
        _mm_storel_pi(reinterpret_cast<__m64*>(netInputs + u), pair);
    }
    // With 5 units the loop stops at u = 4; this loads entries 4 and 5 but stores only the low
    // lane, so nothing lands past netInputs[units - 1].
    if (u < units) {
        const __m128 pair = NetInputPair(_mm_loadu_pd(sums + u), _mm_load_pd(bias + u),
                                         _mm_load_pd(quad + u), withQuad, q);
        netInputs[u] = _mm_cvtss_f32(pair);
    }
}
