// The arrays of a network of given counts, made in one place for the import, the tests and the
// benchmarks, so that a network built in code holds what a loaded one holds.
#pragma once

#include <cstdint>

class CNeural;

// Groups of a network's arrays, each sized by the counts.
// inputs, hidden, hidbias, outbias, outputs, w_ih, w_ho, w_io: what every network has.
constexpr uint32_t kNetArraysForward = 0x1;
// dhid1-3, dout1-4, dw_ih, dw_ho, dw_io: what istate bit kNetDynamic calls for.
constexpr uint32_t kNetArraysDynamic = 0x2;
// hidquad, outquad: the quadratic weights.
constexpr uint32_t kNetArraysQuadratic = 0x4;

// Sets the network's counts and makes the zero-filled arrays of the given groups, group by group
// in the order above and each in the order listed there, one allocation after the other. An
// array with a dimension below 1 is not made and stays null. Returns false at the first
// allocation that fails; what was made stays attached, and the network's destructor releases
// it. The network must not hold arrays of these groups yet.
bool AllocNetArrays(CNeural* net, int32_t nin, int32_t nhid, int32_t nout, uint32_t groups);
