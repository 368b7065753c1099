/*
 * Scales numbers into the network's own input vector, runs the forward pass and gives output 0 in
 * data units.
 */
#include "model/evaluate.h"

#include "model/data_mat.h"
#include "model/neural.h"

double ComputeOutput(CNeural* net) {
    net->Compute();
    return UnscaleValue(net->datamat, net->outputs[0], 'O', 0);
}

void PutInputs(const InputSink& sink, const double* values, int count) {
    const int paired = count < sink.scaled ? count : sink.scaled;
    int i = 0;
    // With paired = 5, values 0 to 3 go here and value 4 below.
    for (; i + 2 <= paired; i += 2)
        PutScaledInputPair(sink, i, values[i], values[i + 1]);
    for (; i < count; ++i)
        PutInput(sink, i, values[i]);
}

EvalStatus EvaluateNumbers(CNeural* net, const double* values, int count, double* result) {
    PutInputs(BeginInputs(net), values, count);
    // On a mismatch the values are already stored, but *result stays untouched.
    if (count != net->nin)
        return EvalStatus::CountMismatch;
    *result = ComputeOutput(net);
    return EvalStatus::Ok;
}
