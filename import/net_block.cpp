// CNeural::ImportNN: the parameter block, the network block and, behind N99, the data matrix.
#include "import/net_block.h"

#include <cstddef>
#include <cstdint>

#include "import/data_mat_block.h"
#include "import/load_budget.h"
#include "import/load_failure.h"
#include "import/number_readers.h"
#include "import/param_block.h"
#include "import/token_stream.h"
#include "model/data_mat.h"
#include "model/net_arrays.h"
#include "model/neural.h"
#include "model/packed/packed_pass.h"
#include "trace/log.h"

int NetSection(const char* tag) {
    return tag[0] == 'N' ? ParseLeadingInt(tag + 1) : -1;
}

namespace {

// Per thread and never cleared, like every tag buffer of the import.
thread_local char tag[kTokenBufferBytes];

struct NetBlockState {
    bool sawHeader; // N1 read
    bool sawQuad;   // N13 read
};

int64_t HeaderCost(int32_t nin, int32_t nhid, int32_t nout, bool dynamic) {
    int64_t cost = VectorCost(nin, sizeof(float)) + 2 * VectorCost(nhid, sizeof(float)) +
                   2 * VectorCost(nout, sizeof(float)) + MatrixCost(nhid, nin) +
                   MatrixCost(nout, nhid) + MatrixCost(nout, nin);
    if (dynamic)
        cost += 3 * VectorCost(nhid, sizeof(float)) + 4 * VectorCost(nout, sizeof(float)) +
                MatrixCost(nhid, nin) + MatrixCost(nout, nhid) + MatrixCost(nout, nin);
    return cost;
}

// What a loaded network holds beside its file's arrays: its records (network, parameter block,
// data matrix, layout, scaling) and the copies in double that LoadNet makes for evaluation once
// the file has loaded, sized by the functions their builders use. A network that loads has a
// data matrix with at least nin input columns, so the scaling covers exactly nin inputs.
int64_t RecordsAndCopiesCost(int32_t nin, int32_t nhid, int32_t nout) {
    uint64_t copies[kPackedCopyBlocks];
    if (!PackedCopyBlockBytes(nin, nhid, nout, copies))
        return kLoadBudgetBytes + 1;
    int64_t cost =
        BlockCost(sizeof(CNeural)) + BlockCost(sizeof(ParamBlock)) + BlockCost(sizeof(CDataMat));
    for (uint64_t bytes : copies)
        cost += BlockCost(bytes);
    return cost;
}

bool ReadHeader(CNeural* net, TokenStream* stream) {
    net->istate = ReadInt(stream) | kNetOwnsParams;
    net->nin = ReadInt(stream);
    net->nhid = ReadInt(stream);
    net->nout = ReadInt(stream);
    net->n1extra = ReadLong(stream);
    // A file that ends here fails anyway; do not size arrays from stale values.
    if (stream->exhausted) {
        NoteLoadFailure(stream, "end of file inside section N1");
        return false;
    }
    if (net->nin < 0 || net->nhid < 0 || net->nout < 0) {
        NoteLoadFailure(stream, "N1 counts in=%d hid=%d out=%d: none may be negative",
                        static_cast<int>(net->nin), static_cast<int>(net->nhid),
                        static_cast<int>(net->nout));
        return false;
    }
    const bool dynamic = (net->istate & kNetDynamic) != 0;
    if (!ChargeLoadBudget(stream, HeaderCost(net->nin, net->nhid, net->nout, dynamic),
                          "the N1 arrays"))
        return false;
    // Charged before anything is allocated: a file whose arrays fit but whose copies would not
    // fails here, not after the import has taken the first part.
    if (!ChargeLoadBudget(stream, RecordsAndCopiesCost(net->nin, net->nhid, net->nout),
                          "the N1 arrays with their copies for evaluation"))
        return false;
    const bool made = AllocNetArrays(net, net->nin, net->nhid, net->nout,
                                     kNetArraysForward | (dynamic ? kNetArraysDynamic : 0));
    if (!made)
        NoteLoadFailure(stream, "out of memory for the N1 arrays");
    // The arrays come zero-filled from the allocator.
    return made;
}

// Reads count reals into values; stops as soon as the file is exhausted, since a network block
// cut short fails anyway and stale values must not be read billions of times.
void ReadReals(TokenStream* stream, float* values, int32_t count) {
    for (int32_t i = 0; i < count && !stream->exhausted; ++i)
        values[i] = ReadStoredFloat(stream);
}

bool ReadQuadratic(CNeural* net, TokenStream* stream) {
    if (!ChargeLoadBudget(
            stream, VectorCost(net->nhid, sizeof(float)) + VectorCost(net->nout, sizeof(float)),
            "the N13 arrays"))
        return false;
    if (!AllocNetArrays(net, net->nin, net->nhid, net->nout, kNetArraysQuadratic)) {
        NoteLoadFailure(stream, "out of memory for the N13 arrays");
        return false;
    }
    ReadReals(stream, net->hidquad, net->nhid);
    ReadReals(stream, net->outquad, net->nout);
    return true;
}

bool ReadSection(CNeural* net, TokenStream* stream, int section, NetBlockState* state) {
    if (section == 1) {
        if (state->sawHeader) {
            NoteLoadFailure(stream, "second N1 section");
            return false;
        }
        state->sawHeader = true;
        return ReadHeader(net, stream);
    }
    if (!state->sawHeader) {
        NoteLoadFailure(stream, "section N%d before N1", section);
        return false;
    }
    if (section >= 6 && section <= 11 && !(net->istate & kNetDynamic)) {
        NoteLoadFailure(stream, "section N%d needs bit 0x1 in the N1 flags", section);
        return false;
    }
    switch (section) {
    case 2: // listed input by input: the transpose of the storage order
        for (int32_t i = 0; i < net->nin; ++i)
            for (int32_t h = 0; h < net->nhid && !stream->exhausted; ++h)
                net->w_ih[h][i] = ReadStoredFloat(stream);
        break;
    case 3:
        ReadReals(stream, net->hidbias, net->nhid);
        break;
    case 4:
        // w_ho is absent when there are no hidden units.
        for (int32_t o = 0; o < net->nout && net->nhid > 0; ++o)
            ReadReals(stream, net->w_ho[o], net->nhid);
        break;
    case 5:
        ReadReals(stream, net->outbias, net->nout);
        break;
    case 6:
        ReadReals(stream, net->dhid1, net->nhid);
        break;
    case 7:
        ReadReals(stream, net->dhid2, net->nhid);
        break;
    case 8:
        ReadReals(stream, net->dhid3, net->nhid);
        break;
    case 9:
        ReadReals(stream, net->dout1, net->nout);
        break;
    case 10:
        ReadReals(stream, net->dout3, net->nout);
        break;
    case 11:
        ReadReals(stream, net->dout4, net->nout);
        break;
    case 12:
        for (int32_t o = 0; o < net->nout && net->nin > 0; ++o)
            ReadReals(stream, net->w_io[o], net->nin);
        break;
    case 13:
        if (state->sawQuad) {
            NoteLoadFailure(stream, "second N13 section");
            return false;
        }
        state->sawQuad = true;
        return ReadQuadratic(net, stream);
    }
    return true;
}

} // namespace

int CNeural::ImportNN(TokenStream* stream) {
    if (ImportParams(stream, params) != 0)
        return -1;
    importmark = 0;
    LogMsg("Loading neural\n");

    NetBlockState state{};
    for (;;) {
        // A tag that end of file ended (no separator behind it) counts as missing.
        if (ReadToken(stream, tag, sizeof tag) != 0) {
            NoteLoadFailure(stream, "end of file before N99");
            return -1;
        }
        if (stream->failed)
            return -1;
        int section = NetSection(tag);
        if (section == 99)
            break;
        if (section < 1 || section > 13) {
            NoteLoadFailure(stream, "\"%.40s\" is no network section", tag);
            return -1;
        }
        if (!ReadSection(this, stream, section, &state) || stream->failed)
            return -1;
        if (stream->exhausted) {
            NoteLoadFailure(stream, "end of file inside section N%d", section);
            return -1;
        }
    }

    CDataMat* dm = new CDataMat;
    if (dm == nullptr) {
        NoteLoadFailure(stream, "out of memory for the data matrix");
        return -1;
    }
    datamat = dm;
    int result = dm->ImportDM(stream);
    if (result == 0 && !DataMatCoversNet(this, stream))
        result = -1;
    LogMsg("Finished import NN\n");
    return result;
}
