// The forward pass of one row over arrays that the caller owns: the network's fields are only
// read, so that calls on several threads can share one network. The plain loops, with the bits
// of CNeural::Compute; for the rare network that has no packed layout (the batch pass refuses
// it), where speed does not matter.
#pragma once

class CNeural;

// Computes `net`'s nhid hidden activations into hidden and its nout outputs into outputs from
// its nin values at inputs.
void PlainRowPass(const CNeural* net, const float* inputs, float* hidden, float* outputs);
