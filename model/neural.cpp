#include "model/neural.h"

#include <initializer_list>

#include "model/data_mat.h"
#include "model/float_matrix.h"
#include "model/memory.h"
#include "model/packed/packed_pass.h"
#include "trace/log.h"

void* CNeural::operator new(std::size_t size) noexcept {
    return ZeroAlloc(1, size);
}
void CNeural::operator delete(void* block) noexcept {
    ZeroFree(block);
}

CNeural* CreateEmptyNet() {
    auto* params = static_cast<ParamBlock*>(ZeroAlloc(1, sizeof(ParamBlock)));
    if (params == nullptr)
        return nullptr;
    CNeural* net = new CNeural;
    if (net == nullptr) {
        ZeroFree(params);
        return nullptr;
    }
    net->params = params;
    net->istate = kNetOwnsParams;
    return net;
}

CNeural::~CNeural() {
    LogMsg("CNeural destructor\n");
    if (istate & kNetOwnsParams)
        ZeroFree(params);

    // The arrays are released whenever they exist; only the log lines depend on nout, so a
    // network with no outputs (but inputs or hidden units) leaks nothing.
    if (nout != 0)
        LogMsg("   Destroying in=%d hid=%d out=%d\n", nin, nhid, nout);
    free_2d_float(w_ih, nhid);
    free_2d_float(w_ho, nout);
    free_2d_float(w_io, nout);
    for (float* v : {inputs, hidden, hidbias, outbias, outputs, outquad, hidquad})
        ZeroFree(v);

    if ((istate & kNetDynamic) && nout != 0)
        LogMsg("   Destroy dynamic\n");
    free_2d_float(dw_ih, nhid);
    free_2d_float(dw_ho, nout);
    free_2d_float(dw_io, nout);
    for (float* v : {dhid1, dhid2, dhid3, dout1, dout2, dout3, dout4})
        ZeroFree(v);

    if (datamat != nullptr) {
        if (istate & kNetOwnsDataMat) {
            LogMsg("   Destroy DM\n");
            datamat->DeleteContents();
        } else {
            // Without the ownership bit the log shows no destruction, but nothing else holds
            // the data matrix: release it silently rather than leak it at every unload.
            datamat->ReleaseQuietly();
        }
    }
    FreePackedCopies(this);
    LogMsg("Done deleting CNeural\n");
}
