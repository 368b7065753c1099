#include "addin/cache/find_or_load_net.h"
#include "addin/cache/model_file.h"
#include "addin/cache/model_name.h"
#include "addin/cache/net_cache.h"
#include "addin/cache/trace_flag.h"
#include "model/neural.h"
#include "trace/log.h"

namespace {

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

int FindOrLoadNet(const unsigned char* name) {
    // VORBIX64's slots change under its cache lock only: its callers take a lease (AcquireNet).
    if constexpr (kThreadedCache)
        return -1;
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
