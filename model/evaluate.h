// Evaluation of a loaded network on a list of numbers: the one path through which both the
// worksheet function and the command-line tool turn inputs into a result.
#pragma once

#include "model/data_mat.h"
#include "model/neural.h"

#include <cstdint>

// Where the numbers of one evaluation go: the network's input vector and the input columns
// that scale them, looked up once per evaluation rather than once per number.
struct InputSink {
    float* inputs;
    const ColumnDesc* columns; // input column i scales value i
    int32_t nin;               // the network's input count: later values are counted, not stored
    int32_t described;         // columns the data matrix has (the loader makes it >= nin)
};

inline InputSink BeginInputs(CNeural* net) {
    const CDataMat* dm = net->datamat;
    const bool hasColumns = dm != nullptr && dm->incols != nullptr;
    return {net->inputs, hasColumns ? dm->incols : nullptr, net->nin, hasColumns ? dm->nin : 0};
}

// Stores numeric value number `netIn` (counted from 0) of an evaluation: rounded to float and
// scaled through input column netIn (as ScaleValue with kind 'I') into inputs[netIn]. Beyond the
// network's input count nothing is stored. Returns the value stored, or 0 when nothing was.
// Inline: it runs once for every worksheet input.
inline float PutInput(const InputSink& sink, int netIn, double value) {
    if (netIn < 0 || netIn >= sink.nin) return 0.0f;
    float x = static_cast<float>(value);
    float scaled = netIn < sink.described ? ScaleWith(sink.columns[netIn], x) : x;
    sink.inputs[netIn] = scaled;
    return scaled;
}

// Runs the forward pass on the stored inputs and returns outputs[0] in data units.
double ComputeOutput(CNeural* net);

enum class EvalStatus { Ok, CountMismatch };

// The whole evaluation of `count` numbers: each stored by PutInput, then the count check and,
// when it matches the network's input count, the forward pass with *result set.
EvalStatus EvaluateNumbers(CNeural* net, const double* values, int count, double* result);
