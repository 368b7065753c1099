// Networks built in memory for tests, with the same arrays a file load would create.
#pragma once

#include <vector>

class CNeural;

// Sets the counts and allocates the arrays that section N1 creates for them (inputs, hidden and
// output values, biases, the three weight matrices), all zero. False when one is missing, as for
// a count of 0 (nothing is allocated for it) or when memory runs out.
bool AllocateNetArrays(CNeural* net, int nin, int nhid, int nout);

// A network of the given shape with all weights zero, options 0 and a data matrix whose every
// input and output column is described with scale 1 and offset 0. Owned by the caller (delete).
CNeural* MakeNet(int nin, int nhid, int nout);

// The small network of the forward pass's worked example (2 inputs, 1 hidden, 1 output), with
// inputs (0.25, 0.5) and the given options.
CNeural* MakeWorkedExampleNet(int options);
