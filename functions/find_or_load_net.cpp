#include <cstdio>
#include <cstring>

#include "functions/net_cache.h"
#include "import/load_net.h"
#include "model/neural.h"
#include "trace/log.h"
#include "trace/paths.h"

namespace {

// Room for any model directory the native build may be given; on Windows the path is at most
// "c:\vorbix\" + 8 characters + ".enn".
constexpr int kPathBytes = 1024;

// The slow road, kept out of the lookup: path building, file access and the import, from which
// no exception may reach Excel.
__attribute__((noinline)) int LoadIntoCache(const unsigned char* name) {
    char model[kMaxModelName + 1];
    PStrToC(name, model);
    char path[kPathBytes] = "";
    CNeural* net = nullptr;
    try {
        int length = std::snprintf(path, sizeof path, "%s%s.enn", ModelDirectory(), model);
        if (length > 0 && length < kPathBytes)
            net = LoadNet(path);
    } catch (...) {
        // Whatever went wrong, it is a network that did not load.
        net = nullptr;
    }
    if (net == nullptr) {
        LogMsg("net %s not loaded\n", path);
        return -1;
    }
    int slot = PutNet(name, net);
    if (slot == -1)
        slot = ReplaceNet(name, net);
    if (slot == -1) {
        // A name no slot can hold (callers check names first): the network is not kept.
        delete net;
        return -1;
    }
    if (iTrace)
        LogMsg("Net Loaded\n");
    return slot;
}

} // namespace

int FindOrLoadNet(const unsigned char* name) {
    // Only names that CheckValid accepts can be cached; anything longer is never loaded.
    if (name[0] > kMaxModelName)
        return -1;
    for (int i = 0; i < kNetSlotCount; ++i) {
        const NetSlot& slot = NetCache[i];
        if (slot.namelen != 0 && slot.namelen == name[0] &&
            std::strncmp(slot.name, reinterpret_cast<const char*>(name + 1), slot.namelen) == 0) {
            if (iTrace)
                LogMsg("Net already loaded\n");
            return i;
        }
    }
    return LoadIntoCache(name);
}
