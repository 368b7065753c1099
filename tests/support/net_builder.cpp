#include "tests/support/net_builder.h"

#include "model/data_mat.h"
#include "model/memory.h"
#include "model/net_arrays.h"
#include "model/neural.h"

namespace {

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

CNeural* MakeNet(int nin, int nhid, int nout) {
    CNeural* net = CreateEmptyNet();
    net->istate = kNetOwnsParams | kNetOwnsDataMat;
    AllocNetArrays(net, nin, nhid, nout, kNetArraysForward);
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
    AllocNetArrays(net, 2, 1, 1, kNetArraysQuadratic);
    net->hidquad[0] = 0.25f;
    net->w_ho[0][0] = 3.0f;
    net->outbias[0] = -1.0f;
    net->outquad[0] = -0.5f;
    net->w_io[0][0] = 0.5f;
    net->w_io[0][1] = -1.0f;
    return net;
}
