// The network cache: model names turned into loaded networks.
#pragma once

#include <cstdint>

class CNeural;

// One cached network. namelen 0 marks a free slot (and nothing else does).
struct NetSlot {
    CNeural* net;
    uint8_t namelen;
    char name[11]; // the first namelen characters, no terminator
};

constexpr int kNetSlotCount = 1;
extern NetSlot NetCache[kNetSlotCount];

// The slot that the next replacement takes, always within 0 .. kNetSlotCount - 1.
extern int32_t iNext;

// Places `net` in the first free slot and returns its index; -1 when none is free or the name
// is empty or longer than a slot holds (nothing changes then; the caller keeps `net`).
int PutNet(const unsigned char* name, CNeural* net);

// Places `net` in slot iNext, destroying the network there, and advances iNext. Returns the
// slot's index, or -1 for a name that PutNet refuses too (nothing changes then).
int ReplaceNet(const unsigned char* name, CNeural* net);

// Destroys the slot's network and frees the slot. An index outside the table does nothing.
void UnloadNet(int slot);

// Marks every slot free (library attach: no network exists yet).
void EmptyNetCache();
