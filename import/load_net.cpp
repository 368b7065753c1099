#include "import/load_net.h"

#include <cstdlib>

#include "import/load_failure.h"
#include "import/token_stream.h"
#include "model/neural.h"
#include "model/packed/packed_pass.h"
#include "trace/log.h"

namespace {

// Each load has its own stream, so that threads can load at the same time. Its 64 KiB chunk is
// too big for the stack of an Excel thread; it comes from the C heap, outside the allocations
// that the test hook can make fail and that a network's live count holds. A thread-local
// stream would be allocated by the Windows builds' emulated thread storage on a thread's first
// load, which ends the process when memory is short; this allocation fails cleanly instead.
struct StreamOfLoad {
    TokenStream* stream = static_cast<TokenStream*>(std::malloc(sizeof(TokenStream)));
    StreamOfLoad() = default;
    StreamOfLoad(const StreamOfLoad&) = delete;
    StreamOfLoad& operator=(const StreamOfLoad&) = delete;
    ~StreamOfLoad() {
        if (stream != nullptr) {
            CloseTokenStream(stream);
            std::free(stream);
        }
    }
};

} // namespace

CNeural* LoadNet(const char* path) {
    ClearLoadFailure();
    StreamOfLoad ofLoad;
    if (ofLoad.stream == nullptr) {
        NoteLoadFailure(nullptr, "out of memory for the read buffer");
        LogMsg("Error importing network\n");
        return nullptr;
    }
    TokenStream& stream = *ofLoad.stream;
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
