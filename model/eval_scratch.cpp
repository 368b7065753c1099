#include "model/eval_scratch.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/data_mat.h"
#include "model/memory.h"
#include "model/neural.h"
#include "model/packed/compute_layout.h"
#include "model/packed/small_pass.h"

namespace {

// Threads write their scratch at every evaluation. Blocks that two threads write must not share
// a cache line, or every evaluation would pull the line from the other core: each block ends in
// at least a cache line that nobody writes (a heap shared by the threads may place another
// thread's block right behind it). The batch work areas get it from rows that stay unused.
constexpr int32_t kTrailingFloats = 16;
constexpr int kWorkRows = 4;

// Makes *array hold at least `count` floats (at least one), keeping it when it already does.
bool Reserve(float** array, int32_t* room, int32_t count) {
    const int32_t wanted = count > 1 ? count : 1;
    if (*array != nullptr && *room >= wanted)
        return true;
    if (wanted > INT32_MAX - kTrailingFloats)
        return false;
    float* grown = alloc_floats(wanted + kTrailingFloats);
    if (grown == nullptr)
        return false;
    ZeroFree(*array);
    *array = grown;
    *room = wanted;
    return true;
}

// The work area of the network's shape, made when none of the recent ones fits; null when
// memory is short.
BatchWork* WorkFor(const CNeural* net, EvalScratch* scratch) {
    const int32_t nin = CountOrZero(net->nin);
    const int32_t nhid = CountOrZero(net->nhid);
    const int32_t nout = CountOrZero(net->nout);
    for (BatchWork* work : scratch->works)
        if (work != nullptr && work->nin == nin && work->nhid == nhid && work->nout == nout)
            return work;
    BatchWork* made = CreateBatchWork(nin, nhid, nout, kWorkRows);
    if (made == nullptr)
        return nullptr;
    BatchWork*& place = scratch->works[scratch->nextWork];
    FreeBatchWork(place);
    place = made;
    scratch->nextWork = (scratch->nextWork + 1) % kScratchShapes;
    return made;
}

} // namespace

InputSink BeginScratchInputs(CNeural* net, EvalScratch* scratch) {
    InputSink sink = BeginInputs(net);
    scratch->inputsReady = Reserve(&scratch->inputs, &scratch->inputRoom, CountOrZero(net->nin));
    if (!scratch->inputsReady) {
        // Nothing can be stored: values are only counted.
        sink.inputs = nullptr;
        sink.nin = 0;
        sink.described = 0;
        sink.scaled = 0;
        return sink;
    }
    sink.inputs = scratch->inputs;
    return sink;
}

double ComputeOutputScratch(CNeural* net, EvalScratch* scratch) {
    if (!scratch->inputsReady || scratch->inputRoom < CountOrZero(net->nin) ||
        !Reserve(&scratch->outputs, &scratch->outputRoom, CountOrZero(net->nout))) {
        return std::nan("");
    }
    // A small network takes the single evaluation's own small pass, on the scratch vectors;
    // any other, or one the small pass refuses, the batch pass of one row. Both give the bits
    // of the pass on the network's own vectors.
    const ComputeLayout* layout = net->layout;
    const bool small =
        layout != nullptr && layout->smallPairs != 0 && layout->nin == CountOrZero(net->nin) &&
        layout->nhid == CountOrZero(net->nhid) && layout->nout == CountOrZero(net->nout) &&
        Reserve(&scratch->hidden, &scratch->hiddenRoom, CountOrZero(net->nhid)) &&
        SmallPassOnBuffers(scratch->inputs, scratch->hidden, scratch->outputs, layout,
                           net->params != nullptr ? net->params->options : 0);
    const bool packed =
        small || (layout != nullptr &&
                  RunBatchPass(net, WorkFor(net, scratch), scratch->inputs, scratch->outputs, 1));
    if (!packed) {
        if (!Reserve(&scratch->hidden, &scratch->hiddenRoom, CountOrZero(net->nhid)))
            return std::nan("");
        ReferencePass(net, scratch->inputs, scratch->hidden, scratch->outputs);
    }
    return UnscaleValue(net->datamat, scratch->outputs[0], 'O', 0);
}

EvalStatus EvaluateNumbersScratch(CNeural* net, const double* values, int count, double* result,
                                  EvalScratch* scratch) {
    PutInputs(BeginScratchInputs(net, scratch), values, count);
    if (count != net->nin)
        return EvalStatus::CountMismatch;
    *result = ComputeOutputScratch(net, scratch);
    return EvalStatus::Ok;
}

void FreeEvalScratch(EvalScratch* scratch) {
    ZeroFree(scratch->inputs);
    ZeroFree(scratch->hidden);
    ZeroFree(scratch->outputs);
    for (BatchWork* work : scratch->works)
        FreeBatchWork(work);
    std::memset(static_cast<void*>(scratch), 0, sizeof *scratch);
}
