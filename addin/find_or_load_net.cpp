#include <cstdio>
#include <cstring>
#include <string>

#include "addin/find_or_load_net.h"
#include "addin/model_name.h"
#include "addin/net_cache.h"
#include "addin/net_lease.h"
#include "addin/trace_flag.h"
#include "excel/counted_string.h"
#include "model/neural.h"
#include "trace/log.h"
#include "trace/paths.h"

namespace {

// The model file's path: the model directory (of any length the system allows) + name + ".enn".
std::string ModelFilePath(const char* model) {
    std::string path = ModelDirectory();
    path += model;
    path += ".enn";
    return path;
}

// The slow road, kept out of the lookup: path building, file access and the import, from which
// no exception may reach Excel.
__attribute__((noinline)) int LoadIntoCache(const unsigned char* name) {
    LoadReport report;
    CNeural* net = LoadModelFile(name, LoadOptions{}, &report);
    if (net == nullptr)
        return -1;
    int slot = PutNet(name, net);
    if (slot == -1)
        slot = ReplaceNet(name, net);
    if (slot == -1) {
        // A name no slot can hold (callers check names first): the network is not kept.
        delete net;
        return -1;
    }
    if (Tracing())
        LogMsg("Net Loaded\n");
    return slot;
}

// The names' characters compared as strncmp does over `count` characters (byte by byte, equal
// once both end in NUL), written out: the library call costs more than the whole comparison.
bool SameName(const char* cached, const unsigned char* name, int count) {
    for (int k = 0; k < count; ++k) {
        const unsigned char c = static_cast<unsigned char>(cached[k]);
        if (c != name[k])
            return false;
        if (c == '\0')
            return true;
    }
    return true;
}

} // namespace

CNeural* LoadModelFile(const unsigned char* name, const LoadOptions& options, LoadReport* report) {
    char model[kMaxModelName + 1];
    PStrToC(name, model);
    std::string path;
    CNeural* net = nullptr;
    *report = LoadReport{};
    try {
        path = ModelFilePath(model);
        net = LoadNet(path.c_str(), options, report);
    } catch (...) {
        // Whatever went wrong (memory short, as a rule, also for the path), it is a network that
        // did not load, and the file is not taken for a bad one.
        net = nullptr;
        report->outcome = LoadOutcome::kMemoryShort;
    }
    const bool quiet = report->outcome == LoadOutcome::kCannotOpen && !options.logOpenFailure;
    if (net == nullptr && !quiet)
        LogMsg("net %s not loaded\n", path.c_str());
    return net;
}

bool StampOfModelFile(const unsigned char* name, FileStamp* stamp) {
    char model[kMaxModelName + 1];
    if (name[0] > kMaxModelName)
        return false;
    PStrToC(name, model);
    try {
        return StampOfFile(ModelFilePath(model).c_str(), stamp);
    } catch (...) {
        return false;
    }
}

int FindOrLoadNet(const unsigned char* name) {
    if constexpr (kThreadedCache) {
        NetLease lease = AcquireNet(name);
        return lease ? lease.slot() : -1;
    }
    // Only names that CheckValid accepts can be cached; anything longer is never loaded.
    if (name[0] > kMaxModelName)
        return -1;
    for (int i = 0; i < kNetSlotCount; ++i) {
        const NetSlot& slot = NetCache[i];
        if (slot.namelen != 0 && slot.namelen == name[0] &&
            SameName(slot.name, name + 1, slot.namelen)) {
            if (Tracing())
                LogMsg("Net already loaded\n");
            return i;
        }
    }
    return LoadIntoCache(name);
}
