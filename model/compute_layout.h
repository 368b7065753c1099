// A copy of a network's weights laid out for a faster forward pass. It is derived from the
// specified fields only and gives bit-identical results.
#pragma once

class CNeural;
struct ComputeLayout;

// Builds (or rebuilds) net->layout from the network's current shape and weights. The layout
// copies the weights, so it must be built again after any weight or shape changes; the option
// bits are not copied and are read at every pass. Returns false, with net->layout null, when
// memory is short or the network lacks an array that its counts call for; the network then
// keeps computing through its plain fields.
bool BuildComputeLayout(CNeural* net);
void FreeComputeLayout(ComputeLayout* layout);

// Forward pass through net->layout. Returns false, having written nothing, when there is no
// layout or it was built for another shape; the caller then runs the plain pass.
bool ComputeWithLayout(CNeural* net);
