// Evaluation in a caller's own work areas instead of the network's vectors, so that several
// threads can evaluate one network at once: the network is only read. Each result has the bits
// of BeginInputs, PutInput and ComputeOutput on the network's own vectors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/evaluate.h"
#include "model/packed/compute_layout.h"

// One thread's work areas. Plain pointers and counts, zero when nothing is held yet, so that it
// can live in a thread-local without a destructor; FreeEvalScratch releases what it holds.
struct EvalScratch {
    float* inputs;
    int32_t inputRoom;
    float* hidden;
    int32_t hiddenRoom;
    float* outputs;
    int32_t outputRoom;
    void* tileBlock;          // the tile pass's work areas (allocated block)
    double* tileWork;         // ... from its first cache line on
    std::size_t tileWorkRoom; // doubles from tileWork on
    TileWork tiles;           // the areas as last carved, for networks of the counts below
    int32_t tileCounts[3];    // nin, nhid, nout of that carving (while tileWork is set)
    double* readyPairs;       // the input pairs the last BeginScratchInputs had stored; null: none
    bool inputsReady; // the last BeginScratchInputs got room for all of its network's inputs
};

// Makes scratch->inputs hold at least `count` floats; false when memory is short.
bool ReserveScratchInputs(EvalScratch* scratch, int32_t count);

// The tile pass's input pairs in the scratch for `net`, carving its work areas when needed; null
// when the network takes another pass (small, or no layout of its shape) or memory is short.
double* ScratchInputPairs(const CNeural* net, EvalScratch* scratch);

// The sink of an evaluation of `net` into scratch->inputs, grown to the network's input count.
// When memory for it is short, the sink stores nothing and ComputeOutputScratch gives NaN.
// Inline: the caller keeps the sink in registers (a sink returned through memory field by field
// and read back whole stalls the load on every call).
__attribute__((always_inline)) inline InputSink BeginScratchInputs(CNeural* net,
                                                                   EvalScratch* scratch) {
    InputSink sink = BeginInputs(net);
    const int32_t nin = net->nin > 0 ? net->nin : 0;
    scratch->inputsReady = (scratch->inputs != nullptr && scratch->inputRoom >= nin) ||
                           ReserveScratchInputs(scratch, nin);
    if (!scratch->inputsReady) {
        // Nothing can be stored: values are only counted.
        scratch->readyPairs = nullptr;
        sink.inputs = nullptr;
        sink.nin = 0;
        sink.described = 0;
        sink.scaled = 0;
        return sink;
    }
    sink.inputs = scratch->inputs;
    // The tile pass's input pairs are stored with the inputs. Worksheets call one network call
    // after call: the areas carved last fit it again.
    const ComputeLayout* layout = net->layout;
    const bool sameTiles = LayoutFitsNet(layout, net) && layout->smallPairs == 0 &&
                           scratch->tileWork != nullptr && scratch->tileCounts[0] == nin &&
                           scratch->tileCounts[1] == layout->nhid &&
                           scratch->tileCounts[2] == layout->nout;
    sink.pairs = sameTiles ? scratch->tiles.inputPairs : ScratchInputPairs(net, scratch);
    scratch->readyPairs = sink.pairs;
    return sink;
}

// The forward pass on the inputs stored since BeginScratchInputs (the small or the tile pass of
// the packed layout, or the reference pass when the network has none or memory is short) and
// outputs[0] in data units. NaN when the scratch has no room for the network.
double ComputeOutputScratch(CNeural* net, EvalScratch* scratch);

// EvaluateNumbers on scratch.
EvalStatus EvaluateNumbersScratch(CNeural* net, const double* values, int count, double* result,
                                  EvalScratch* scratch);

// Releases everything the scratch holds and zeroes it.
void FreeEvalScratch(EvalScratch* scratch);
