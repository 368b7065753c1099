// Evaluation of a loaded network on a list of numbers: the one path through which both the
// worksheet function and the command-line tool turn inputs into a result.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "model/data_mat.h"
#include "model/neural.h"
#include "model/packed/packed_pass.h"

// Where the numbers of one evaluation go: the network's input vector and the input columns
// that scale them, looked up once per evaluation rather than once per number.
struct InputSink {
    float* inputs;
    const ColumnDesc* columns; // input column i scales value i
    int32_t nin;               // the network's input count: later values are counted, not stored
    int32_t described;         // columns the data matrix has (the loader makes it >= nin)
    const double* offsets;     // the columns' scaling as doubles (the network's InputScaling),
    const double* scales;      // for values 0..scaled-1
    int32_t scaled;            // 0 when the network has no InputScaling
    double* pairs; // when set, each stored value also goes here twice, widened to double: the
                   // tile pass's input pairs, made while the value is in a register anyway
};

// The stored value `stored` of input netIn into the sink's input pairs, when it has them.
inline void PutInputPair(const InputSink& sink, int netIn, float stored) {
    if (sink.pairs != nullptr)
        _mm_store_pd(sink.pairs + 2 * netIn, _mm_set1_pd(stored));
}

inline InputSink BeginInputs(CNeural* net) {
    const CDataMat* dm = net->datamat;
    const bool hasColumns = dm != nullptr && dm->incols != nullptr;
    const InputScaling* scaling = net->scaling;
    return {net->inputs,
            hasColumns ? dm->incols : nullptr,
            net->nin,
            hasColumns ? dm->nin : 0,
            scaling != nullptr ? scaling->offsets : nullptr,
            scaling != nullptr ? scaling->scales : nullptr,
            scaling != nullptr ? scaling->count : 0,
            nullptr};
}

// PutInput for a value below sink.scaled (0 <= netIn < sink.scaled): callers that walk many
// such values test the bound once. The same operations as ScaleWith, from the doubles.
inline float PutScaledInput(const InputSink& sink, int netIn, double value) {
    const double sum = sink.offsets[netIn] + static_cast<double>(static_cast<float>(value));
    const float scaled = static_cast<float>(sum * sink.scales[netIn]);
    sink.inputs[netIn] = scaled;
    PutInputPair(sink, netIn, scaled);
    return scaled;
}

// PutScaledInput for values netIn and netIn + 1 at once (netIn + 1 < sink.scaled), lane by lane
// the same operations.
inline void PutScaledInputPair(const InputSink& sink, int netIn, double first, double second) {
    __m128d x = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_setr_pd(first, second))); // rounded to float
    x = _mm_add_pd(_mm_loadu_pd(sink.offsets + netIn), x);
    x = _mm_mul_pd(x, _mm_loadu_pd(sink.scales + netIn));
    const __m128 stored = _mm_cvtpd_ps(x);
    _mm_storel_pi(reinterpret_cast<__m64*>(sink.inputs + netIn), stored);
    if (sink.pairs != nullptr) {
        const __m128d wide = _mm_cvtps_pd(stored); // exact
        _mm_store_pd(sink.pairs + 2 * netIn, _mm_unpacklo_pd(wide, wide));
        _mm_store_pd(sink.pairs + 2 * netIn + 2, _mm_unpackhi_pd(wide, wide));
    }
}

// Stores numeric value number `netIn` (counted from 0) of an evaluation: rounded to float and
// scaled through input column netIn (as ScaleValue with kind 'I') into inputs[netIn]. Beyond the
// network's input count nothing is stored. Returns the value stored, or 0 when nothing was.
// Inline, with the usual case tested first: it runs once for every worksheet input.
inline float PutInput(const InputSink& sink, int netIn, double value) {
    if (static_cast<uint32_t>(netIn) < static_cast<uint32_t>(sink.scaled))
        return PutScaledInput(sink, netIn, value);
    if (netIn < 0 || netIn >= sink.nin)
        return 0.0f;
    const float x = static_cast<float>(value);
    const float stored = netIn < sink.described ? ScaleWith(sink.columns[netIn], x) : x;
    sink.inputs[netIn] = stored;
    PutInputPair(sink, netIn, stored);
    return stored;
}

// Stores `count` numbers with PutInput (pairs of scaled values at once): what an evaluation
// stores before its count check.
void PutInputs(const InputSink& sink, const double* values, int count);

// Runs the forward pass on the stored inputs and returns outputs[0] in data units.
double ComputeOutput(CNeural* net);

enum class EvalStatus { Ok, CountMismatch };

// The whole evaluation of `count` numbers: each stored by PutInput, then the count check and,
// when it matches the network's input count, the forward pass with *result set.
EvalStatus EvaluateNumbers(CNeural* net, const double* values, int count, double* result);
