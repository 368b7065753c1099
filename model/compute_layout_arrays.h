// The arrays of a packed layout, shared by the passes that read it.
#pragma once

#include "model/small_pass.h"

struct ComputeLayout {
    void* block; // the one allocation behind every array below
    int nin;
    int nhid;
    int nout;
    double* hidWeights;  // per hidden tile: nin rows of the tile's width
    double* hidBias;     // padded hidden count
    double* hidQuad;     // padded hidden count; zeros when the network has no hidquad
    double* outWeights;  // per output tile: nhid rows of the tile's width
    double* outDirect;   // per output tile: nin rows of the tile's width; zeros without w_io
    double* outBias;     // padded output count
    double* outQuad;     // padded output count; zeros when the network has no outquad
    double* inputPairs;  // work area: each input twice, for one register load per input
    double* hiddenPairs; // work area: each hidden activation twice
    SmallPassFunction smallPass; // null when the network is not small
};
