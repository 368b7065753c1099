// A copy of a network's weights laid out for a faster forward pass. It is derived from the
// specified fields only and gives bit-identical results.
#pragma once

class CNeural;
struct ComputeLayout;

// Builds (or rebuilds) net->layout from the network's fields. Returns false when memory is
// short; the network then keeps computing through its plain fields.
bool BuildComputeLayout(CNeural* net);
void FreeComputeLayout(ComputeLayout* layout);

// Forward pass through the layout; the caller has checked that net->layout is present.
void ComputeWithLayout(CNeural* net);
