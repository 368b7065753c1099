#include "model/compute_layout.h"

#include "model/neural.h"

// No rearranged layout yet: the plain pass serves every network.
bool BuildComputeLayout(CNeural* net) {
    net->layout = nullptr;
    return true;
}

void FreeComputeLayout(ComputeLayout*) {}

void ComputeWithLayout(CNeural*) {}
