/*
 * Builds networks directly in memory: counts and arrays come first, then a data matrix with column
 * descriptions, and the worked example writes its weights over that zeroed base. The arrays must
 * exist before a weight is stored, since the stores go straight through their pointers.
 */
#include "tests/support/net_builder.h"

#include "model/data_mat.h"
#include "model/float_matrix.h"
#include "model/memory.h"
#include "model/neural.h"

namespace {

// A count below 1 gives nullptr. Otherwise column 0 gets code 'I' and the rest 'O', so three
// columns read I, O, O, for the input and output lists alike.
ColumnDesc* IdentityColumns(int count) {
    if (count < 1)
        return nullptr;
    auto* cols = static_cast<ColumnDesc*>(ZeroAlloc(count, sizeof(ColumnDesc)));
    for (int i = 0; i < count; ++i) {
        SetDefaultDescriptor(&cols[i]);
        cols[i].scale = 1.0f;
        cols[i].code = i == 0 ? 'I' : 'O';
    }
    return cols;
}

} // namespace

bool AllocateNetArrays(CNeural* net, int nin, int nhid, int nout) {
    net->nin = nin;
    net->nhid = nhid;
    net->nout = nout;
    net->inputs = alloc_floats(nin);
    net->hidden = alloc_floats(nhid);
    net->hidbias = alloc_floats(nhid);
    net->outbias = alloc_floats(nout);
    net->outputs = alloc_floats(nout);
    // Weight matrices are indexed by target first, then source: w_ih[0][1] joins input 1 to hidden
    // unit 0.
    net->w_ih = alloc_2d_floats(nhid, nin);
    net->w_ho = alloc_2d_floats(nout, nhid);
    net->w_io = alloc_2d_floats(nout, nin);
    return net->inputs && net->hidden && net->hidbias && net->outbias && net->outputs &&
           net->w_ih && net->w_ho && net->w_io;
}

CNeural* MakeNet(int nin, int nhid, int nout) {
    CNeural* net = CreateEmptyNet();
    net->istate = kNetOwnsParams | kNetOwnsDataMat;
    AllocateNetArrays(net, nin, nhid, nout);
    CDataMat* dm = new CDataMat;
    dm->istate = 0x8003;
    dm->nin = nin;
    dm->nout = nout;
    dm->incols = IdentityColumns(nin);
    dm->outcols = IdentityColumns(nout);
    net->datamat = dm;
    return net;
}

CNeural* MakeWorkedExampleNet(int options) {
    CNeural* net = MakeNet(2, 1, 1);
    net->params->options = options;
    net->inputs[0] = 0.25f;
    net->inputs[1] = 0.5f;
    net->w_ih[0][0] = 1.0f;
    net->w_ih[0][1] = 2.0f;
    net->hidbias[0] = 0.5f;
    // AllocateNetArrays does not create hidquad and outquad, so they are allocated here, one
    // element per unit.
    net->hidquad = alloc_floats(1);
    net->hidquad[0] = 0.25f;
    net->w_ho[0][0] = 3.0f;
    net->outbias[0] = -1.0f;
    net->outquad = alloc_floats(1);
    net->outquad[0] = -0.5f;
    net->w_io[0][0] = 0.5f;
    net->w_io[0][1] = -1.0f;
    return net;
}
