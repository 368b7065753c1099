// A copy of a network's weights laid out for a faster forward pass. It is derived from the
// network's own fields only and gives bit-identical results.
#pragma once

#include <cstddef>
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

// The size of the one block of doubles behind a layout for these counts, as BuildComputeLayout
// allocates it (beside the ComputeLayout record), so that a load can charge it before anything
// is allocated. False when so many doubles would not fit in the address space.
bool ComputeLayoutDoubles(int nin, int nhid, int nout, std::size_t* doubles);

// A count as the layout stores it: negative counts (never loaded) as 0.
inline int CountOrZero(int32_t count) {
    return count > 0 ? count : 0;
}

// The pass tile by tile through a layout built for the network's shape: any network.
void TiledPass(CNeural* net, ComputeLayout* layout, int32_t options);

// Forward pass through net->layout. Returns false, having written nothing, when there is no
// layout or it was built for another shape; the caller then runs the plain pass. Inline: for a
// small network another call level in front of the pass costs a tenth of its time.
inline bool ComputeWithLayout(CNeural* net) {
    ComputeLayout* layout = net->layout;
    if (layout == nullptr || layout->nin != CountOrZero(net->nin) ||
        layout->nhid != CountOrZero(net->nhid) || layout->nout != CountOrZero(net->nout)) {
        return false;
    }
    const int32_t options = net->params != nullptr ? net->params->options : 0;
    if (layout->smallPass == nullptr || !layout->smallPass(net, layout, options))
        TiledPass(net, layout, options);
    return true;
}
