/*
 * Holds loaded networks in a fixed table that owns them once placed. PutNet takes only a free
 * slot, while ReplaceNet deletes whatever slot iNext holds. A refused name leaves both network and
 * table untouched.
 */
#include "addin/net_cache.h"

#include <cstring>

#include "addin/trace_flag.h"
#include "model/neural.h"
#include "trace/log.h"

NetSlot NetCache[kNetSlotCount];
int32_t iNext = 0;

namespace {

// A slot keeps at most sizeof name characters, and a length of 0 would mark it free with a
// network inside: such names are never placed.
bool FitsSlot(const unsigned char* name) {
    return name[0] != 0 && name[0] <= sizeof(NetSlot::name);
}

void FillSlot(NetSlot* slot, const unsigned char* name, CNeural* net) {
    slot->net = net;
    slot->namelen = name[0];
    // Copying name[0] characters leaves no room for a terminator, so namelen alone gives the
    // length.
    std::strncpy(slot->name, reinterpret_cast<const char*>(name + 1), name[0]);
}

} // namespace

int PutNet(const unsigned char* name, CNeural* net) {
    if (!FitsSlot(name))
        return -1;
    for (int i = 0; i < kNetSlotCount; ++i) {
        if (NetCache[i].namelen != 0)
            continue;
        FillSlot(&NetCache[i], name, net);
        return i;
    }
    return -1;
}

int ReplaceNet(const unsigned char* name, CNeural* net) {
    if (!FitsSlot(name))
        return -1;
    int i = iNext;
    if (iTrace)
        LogMsg("Replacing next=%d\n", i);
    delete NetCache[i].net;
    FillSlot(&NetCache[i], name, net);
    // With one slot this stays 0: (0 + 1) % 1.
    iNext = (iNext + 1) % kNetSlotCount;
    return i;
}

void UnloadNet(int slot) {
    if (slot < 0 || slot >= kNetSlotCount)
        return;
    // Deleting null does nothing, so a free slot may be unloaded again.
    delete NetCache[slot].net;
    NetCache[slot].namelen = 0;
    NetCache[slot].net = nullptr;
}

// Clears the records without deleting any network, unlike UnloadNet.
void EmptyNetCache() {
    for (NetSlot& slot : NetCache) {
        slot.namelen = 0;
        slot.net = nullptr;
    }
}
