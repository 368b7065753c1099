#include "import/load_net.h"

#include <cstdlib>
#include <cstring>

#include "import/file_stamp.h"
#include "import/load_budget.h"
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

// Bytes of file text allowed per byte of the load budget: a value costs the budget at least
// the 4 bytes of a float, and no exporter writes one in more than 32 characters with its
// separators.
constexpr int64_t kFileBytesPerBudgetByte = 8;

void LogOpenFailure(const char* path, OpenOutcome outcome, const LoadOptions& options) {
    if (!options.logOpenFailure)
        return;
    if (outcome == OpenOutcome::kCannotOpen && options.cannotOpenApart)
        LogMsg("cannot open %s\n", path);
    else
        LogMsg("File not found %s\n", path);
}

LoadOutcome OutcomeOfOpen(OpenOutcome outcome) {
    switch (outcome) {
    case OpenOutcome::kCannotOpen:
        return LoadOutcome::kCannotOpen;
    case OpenOutcome::kNotRegular:
        return LoadOutcome::kBadFile;
    default:
        return LoadOutcome::kNotFound;
    }
}

} // namespace

int64_t MaxModelFileBytes() {
    return LoadBudget() * kFileBytesPerBudgetByte;
}

CNeural* LoadNet(const char* path) {
    LoadReport report;
    return LoadNet(path, LoadOptions{}, &report);
}

CNeural* LoadNet(const char* path, const LoadOptions& options, LoadReport* report) {
    ClearLoadFailure();
    report->outcome = LoadOutcome::kBadFile;
    report->stamp = FileStamp{};
    StreamOfLoad ofLoad;
    if (ofLoad.stream == nullptr) {
        report->outcome = LoadOutcome::kMemoryShort;
        NoteLoadFailure(nullptr, "out of memory for the read buffer");
        LogMsg("Error importing network\n");
        return nullptr;
    }
    TokenStream& stream = *ofLoad.stream;
    if (!OpenTokenStream(&stream, path)) {
        report->outcome = OutcomeOfOpen(stream.openOutcome);
        LogOpenFailure(path != nullptr ? path : "", stream.openOutcome, options);
        // A reason noted by the open itself (not a regular file) is kept; this is the default.
        NoteLoadFailure(nullptr, "cannot open %s", path != nullptr ? path : "(no path)");
        return nullptr;
    }
    FileStamp before{};
    const bool stamped = StampOfOpenFile(stream.file, &before);
    report->stamp = before;
    if (stamped && before.size > MaxModelFileBytes()) {
        NoteLoadFailure(nullptr, "a file of %lld bytes, more than the %lld a load reads",
                        static_cast<long long>(before.size),
                        static_cast<long long>(MaxModelFileBytes()));
        LogMsg("Error importing network\n");
        return nullptr;
    }
    CNeural* net = CreateEmptyNet();
    if (net == nullptr) {
        report->outcome = LoadOutcome::kMemoryShort;
        NoteLoadFailure(nullptr, "out of memory for the network record");
        LogMsg("Error importing network\n");
        return nullptr;
    }
    int result = net->ImportNN(&stream);
    // The same file before and after the read, or the network may mix two versions of it.
    FileStamp after{};
    const bool unchanged = stamped && StampOfOpenFile(stream.file, &after) && after == before;
    CloseTokenStream(&stream);
    if (result != 0 || !unchanged) {
        delete net;
        LogMsg("Error importing network\n");
        if (!unchanged) {
            report->outcome = LoadOutcome::kChangedWhileRead;
            ClearLoadFailure();
            NoteLoadFailure(nullptr, "%s changed while it was read", path);
        } else if (!HasLoadFailure()) {
            NoteLoadFailure(nullptr, "the file does not import");
        } else if (std::strncmp(LoadFailureReason(), kMemoryShortReason,
                                std::strlen(kMemoryShortReason)) == 0) {
            report->outcome = LoadOutcome::kMemoryShort;
        }
        return nullptr;
    }
    // The import charged these copies to the load's budget with the N1 arrays. A network
    // without them still evaluates, through its own fields.
    BuildPackedCopies(net);
    report->outcome = LoadOutcome::kLoaded;
    return net;
}
