// A copy of a network's weights laid out for a faster forward pass. It is derived from the
// network's own fields only and gives bit-identical results.
#pragma once

#include <cstdint>

#include "model/compute_layout_arrays.h"
#include "model/neural.h"

// Builds (or rebuilds) net->layout from the network's current shape and weights. The layout
// copies the weights, so it must be built again after any weight or shape changes; the option
// bits are not copied and are read at every pass. Returns false, with net->layout null, when
// memory is short or the network lacks an array that its counts call for; the network then
// keeps computing through its plain fields.
bool BuildComputeLayout(CNeural* net);
void FreeComputeLayout(ComputeLayout* layout);

// The pass tile by tile through a layout built for the network's shape: any network.
void TiledPass(CNeural* net, ComputeLayout* layout, int32_t options);

// Forward pass through net->layout. Returns false, having written nothing, when there is no
// layout or it was built for another shape; the caller then runs the plain pass. Inline: for a
// small network another call level in front of the pass costs a tenth of its time.
inline bool ComputeWithLayout(CNeural* net) {
    ComputeLayout* layout = net->layout;
    if (layout == nullptr || layout->nin != (net->nin > 0 ? net->nin : 0) ||
        layout->nhid != (net->nhid > 0 ? net->nhid : 0) ||
        layout->nout != (net->nout > 0 ? net->nout : 0)) {
        return false;
    }
    const int32_t options = net->params != nullptr ? net->params->options : 0;
    if (layout->smallPass == nullptr || !layout->smallPass(net, layout, options))
        TiledPass(net, layout, options);
    return true;
}
