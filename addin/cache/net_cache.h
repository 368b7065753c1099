// The network cache: model names turned into loaded networks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "addin/cache/cache_flavour.h"
#include "import/file_stamp.h"

class CNeural;

// A network of VORBIX64's cache with the references held on it: one by the cache while a slot
// holds it, one by each thread (or lease) using it. The last reference dropped destroys the
// network. The name, network and stamp never change once the record is made.
struct NetHold {
    CNeural* net;
    std::atomic<int32_t> refs;
    uint8_t namelen;
    char name[11];
    FileStamp stamp; // of the model file, taken just before it was read
};

// One cached network. namelen 0 marks a free slot (and nothing else does).
struct alignas(kThreadedCache ? 64 : alignof(void*)) NetSlot {
    CNeural* net;
    uint8_t namelen;
    char name[11]; // the first namelen characters, no terminator
    // VORBIX64 only. The fields above and `hold` and `seen` change under CacheTableLock (and
    // CacheLoadLock, which every change holds); `generation` and `lastCheck` are read without.
    NetHold* hold;                    // the cache's reference on `net`
    std::atomic<uint32_t> generation; // advances whenever the slot's network changes
    std::atomic<uint32_t> lastCheck;  // cache clock of the last look at the model file
    FileStamp seen;                   // the file's stamp last acted on
};

extern NetSlot NetCache[kNetSlotCount];

// VORBIX64: advances whenever any slot's generation does. A thread that last looked at the slots
// when it had this value finds every slot as it was then while it still has it.
extern std::atomic<uint32_t> CacheGeneration;

// The slot that the next replacement takes, always within 0 .. kNetSlotCount - 1.
extern int32_t iNext;

// Places `net` in the first free slot and returns its index; -1 when none is free or the name
// is empty or longer than a slot holds (nothing changes then; the caller keeps `net`).
int PutNet(const unsigned char* name, CNeural* net);

// Places `net` in slot iNext, destroying the network there, and advances iNext. Returns the
// slot's index, or -1 for a name that PutNet refuses too (nothing changes then).
// VORBIX64: the network there loses the cache's reference; the last user destroys it.
int ReplaceNet(const unsigned char* name, CNeural* net);

// Destroys the slot's network and frees the slot. An index outside the table does nothing.
// VORBIX64: the network loses the cache's reference; the last user destroys it.
void UnloadNet(int slot);

// Marks every slot free (library attach: no network exists yet).
void EmptyNetCache();

// VORBIX64's locks. Every change of a slot holds the load lock, then the table lock for the
// change itself; a lookup takes the table lock alone. Neither is held while a file is read:
// reading takes only the model name's own lock (addin/cache/name_load_lock.h), which comes before
// both. Always in that order.
std::mutex& CacheLoadLock();
std::mutex& CacheTableLock();

// With the load lock held: PutNet, else ReplaceNet, of a network read from a file of that
// stamp. -1 when the name fits no slot or memory for the record is short (the caller keeps
// `net`).
int PlaceNet(const unsigned char* name, CNeural* net, const FileStamp& stamp);

// With the load lock held: puts `net` (read from a file of that stamp) in place of `expected`
// in slot i. False, changing nothing, when the slot holds another network by now or memory for
// the record is short.
bool RefillSlot(int i, NetHold* expected, CNeural* net, const FileStamp& stamp);

// With the load lock held: frees slot i when it still holds `expected`.
void UnloadHold(int i, NetHold* expected);

// Drops one reference; the last one destroys the network and the record.
void ReleaseHold(NetHold* hold);

// The cache's clock, in milliseconds (wrapping): a model file is looked at again once
// kFileCheckMs have passed on it. Tests may put their own clock in (null restores the real one).
constexpr uint32_t kFileCheckMs = 1000;
uint32_t CacheClock();
void SetCacheClock(uint32_t (*clock)());
