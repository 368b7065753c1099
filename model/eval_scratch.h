// Evaluation in a caller's own work areas instead of the network's vectors, so that several
// threads can evaluate one network at once: the network is only read. Each result has the bits
// of BeginInputs, PutInput and ComputeOutput on the network's own vectors.
#pragma once

#include <cstdint>

#include "model/evaluate.h"
#include "model/packed/batch_pass.h"

// Work areas of shapes seen recently; a network of another shape replaces the oldest.
constexpr int kScratchShapes = 4;

// One thread's work areas. Plain pointers and counts, zero when nothing is held yet, so that it
// can live in a thread-local without a destructor; FreeEvalScratch releases what it holds.
struct EvalScratch {
    float* inputs;
    int32_t inputRoom;
    float* hidden;
    int32_t hiddenRoom;
    float* outputs;
    int32_t outputRoom;
    BatchWork* works[kScratchShapes];
    int32_t nextWork;
    bool inputsReady; // the last BeginScratchInputs got room for all of its network's inputs
};

// The sink of an evaluation of `net` into scratch->inputs, grown to the network's input count.
// When memory for it is short, the sink stores nothing and ComputeOutputScratch gives NaN.
InputSink BeginScratchInputs(CNeural* net, EvalScratch* scratch);

// The forward pass on the inputs stored since BeginScratchInputs (the batch pass of one row on
// the packed layout, or the reference pass when the network has none or memory is short) and
// outputs[0] in data units. NaN when the scratch has no room for the network.
double ComputeOutputScratch(CNeural* net, EvalScratch* scratch);

// EvaluateNumbers on scratch.
EvalStatus EvaluateNumbersScratch(CNeural* net, const double* values, int count, double* result,
                                  EvalScratch* scratch);

// Releases everything the scratch holds and zeroes it.
void FreeEvalScratch(EvalScratch* scratch);
