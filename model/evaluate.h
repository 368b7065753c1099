// Evaluation of a loaded network on a list of numbers: the one path through which both the
// worksheet function and the command-line tool turn inputs into a result.
#pragma once

#include "model/data_mat.h"
#include "model/neural.h"

// Stores numeric value number `netIn` (counted from 0) of an evaluation: rounded to float and
// scaled through input column netIn into inputs[netIn]. Beyond the network's input count nothing
// is stored. Returns the scaled value that was stored, or 0 when nothing was.
// Inline: it runs once for every worksheet input.
inline float PutInput(CNeural* net, int netIn, double value) {
    if (netIn < 0 || netIn >= net->nin) return 0.0f;
    float scaled = ScaleValue(net->datamat, static_cast<float>(value), 'I', netIn);
    net->inputs[netIn] = scaled;
    return scaled;
}

// Runs the forward pass on the stored inputs and returns outputs[0] in data units.
double ComputeOutput(CNeural* net);

enum class EvalStatus { Ok, CountMismatch };

// The whole evaluation of `count` numbers: each stored by PutInput, then the count check and,
// when it matches the network's input count, the forward pass with *result set.
EvalStatus EvaluateNumbers(CNeural* net, const double* values, int count, double* result);
