// The forward pass of several rows at once through a network's packed layout, for callers that
// have many rows to score. Each row gets exactly the bits that CNeural::Compute gives it alone:
// the rows share the loads and conversions of the weights, and their independent sums keep the
// processor's adders busy where one row's sums would wait on each other.
#pragma once

#include <cstddef>
#include <cstdint>

class CNeural;

// Work areas for up to `capacity` rows of one network shape.
struct BatchWork {
    int nin;
    int nhid;
    int nout;
    int capacity;
    double* inputPairs;     // per row: each input twice
    double* hiddenPairs;    // per row: each hidden activation twice
    double* sums;           // per row: a layer's sums (padded count of the wider layer)
    float* hidden;          // per row: the hidden activations
    float* netInputs;       // per row: a layer's net inputs (count of the wider layer)
    std::size_t laneStride; // capacity rounded up to a multiple of eight
    double* inputLanes;     // per input: the rows' values side by side (laneStride of them)
    double* hiddenLanes;    // per hidden unit: the rows' activations side by side
};

// Null when memory is short; callers then compute row by row.
BatchWork* CreateBatchWork(int32_t nin, int32_t nhid, int32_t nout, int capacity);
void FreeBatchWork(BatchWork* work);

// The outputs of `rows` rows: row r's nin inputs at inputs + r * nin, its nout outputs stored at
// outputs + r * nout. The network's own inputs, hidden and outputs arrays are not touched.
// Returns false, having written nothing, when the network has no packed layout of its shape, or
// `work` was made for another shape or fewer rows; the caller then computes row by row.
bool RunBatchPass(CNeural* net, BatchWork* work, const float* inputs, float* outputs, int rows);
