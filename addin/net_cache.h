// The network cache: model names turned into loaded networks, and the trace flag of the
// worksheet functions.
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
// Tracing: 0 off, anything else on. Tested before every conditional trace line.
extern int32_t iTrace;

// Longest valid model name.
constexpr int kMaxModelName = 8;

// 0 when the counted string `name` may name a model, -1 when not: more than 8 characters, a
// ".", "\", ":" or " ", empty, or naming a Windows device (CON, NUL, COM1, ...) in any part.
int CheckValid(const unsigned char* name);

// Copies the counted string's characters into `dst` (room for length + 1) with a NUL behind.
void PStrToC(const unsigned char* src, char* dst);

// The slot holding the network of `name` (a name that passed CheckValid), loading its ENN file
// from the model directory when it is not cached; -1 when it cannot be loaded.
int FindOrLoadNet(const unsigned char* name);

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
