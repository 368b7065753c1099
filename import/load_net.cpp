#include "import/load_net.h"

#include "import/load_failure.h"
#include "import/token_stream.h"
#include "model/neural.h"
#include "model/packed/packed_pass.h"
#include "trace/log.h"

namespace {
// One stream serves every load: loads never overlap, and its 64 KiB chunk stays off the stack
// of the Excel thread and out of the set of allocations that can fail.
TokenStream stream;
} // namespace

CNeural* LoadNet(const char* path) {
    ClearLoadFailure();
    if (!OpenTokenStream(&stream, path)) {
        LogMsg("File not found %s\n", path != nullptr ? path : "");
        // A reason noted by the open itself (not a regular file) is kept; this is the default.
        NoteLoadFailure(nullptr, "cannot open %s", path != nullptr ? path : "(no path)");
        return nullptr;
    }
    CNeural* net = CreateEmptyNet();
    if (net == nullptr) {
        CloseTokenStream(&stream);
        NoteLoadFailure(nullptr, "out of memory for the network record");
        LogMsg("Error importing network\n");
        return nullptr;
    }
    int result = net->ImportNN(&stream);
    CloseTokenStream(&stream);
    if (result != 0) {
        delete net;
        LogMsg("Error importing network\n");
        if (!HasLoadFailure())
            NoteLoadFailure(nullptr, "the file does not import");
        return nullptr;
    }
    // The import charged these copies to the load's budget with the N1 arrays. A network
    // without them still evaluates, through its own fields.
    BuildPackedCopies(net);
    return net;
}
