/*
 * Fills a network's array pointers group by group, using two helpers that tell an array skipped
 * for its size from a failed allocation; each && chain stops at the first failure.
 */
#include "model/net_arrays.h"

#include "model/float_matrix.h"
#include "model/memory.h"
#include "model/neural.h"

namespace {

// A vector of count floats that must exist when count >= 1.
bool MakeVector(float** vector, int32_t count) {
    *vector = alloc_floats(count);
    // Null counts as failure only when something was asked for: a count of 0 gives null and true.
    return count < 1 || *vector != nullptr;
}

bool MakeMatrix(float*** matrix, int32_t rows, int32_t cols) {
    *matrix = alloc_2d_floats(rows, cols);
    return rows < 1 || cols < 1 || *matrix != nullptr;
}

} // namespace

bool AllocNetArrays(CNeural* net, int32_t nin, int32_t nhid, int32_t nout, uint32_t groups) {
    // The counts are stored before any allocation because the destructor passes nhid and nout to
    // free_2d_float; left at 0, a partly built network's matrices would leak.
    net->nin = nin;
    net->nhid = nhid;
    net->nout = nout;
    if ((groups & kNetArraysForward) &&
        !(MakeVector(&net->inputs, nin) && MakeVector(&net->hidden, nhid) &&
          MakeVector(&net->hidbias, nhid) && MakeVector(&net->outbias, nout) &&
          MakeVector(&net->outputs, nout) && MakeMatrix(&net->w_ih, nhid, nin) &&
          MakeMatrix(&net->w_ho, nout, nhid) && MakeMatrix(&net->w_io, nout, nin)))
        return false;
    if ((groups & kNetArraysDynamic) &&
        !(MakeVector(&net->dhid1, nhid) && MakeVector(&net->dhid2, nhid) &&
          MakeVector(&net->dhid3, nhid) && MakeVector(&net->dout1, nout) &&
          MakeVector(&net->dout2, nout) && MakeVector(&net->dout3, nout) &&
          MakeVector(&net->dout4, nout) && MakeMatrix(&net->dw_ih, nhid, nin) &&
          MakeMatrix(&net->dw_ho, nout, nhid) && MakeMatrix(&net->dw_io, nout, nin)))
        return false;
    // With nhid = 2 and nout = 0, hidquad gets two floats, outquad stays null and the group still
    // succeeds.
    if ((groups & kNetArraysQuadratic) &&
        !(MakeVector(&net->hidquad, nhid) && MakeVector(&net->outquad, nout)))
        return false;
    return true;
}
