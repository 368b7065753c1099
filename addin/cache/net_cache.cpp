#include "addin/cache/net_cache.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include <cstring>
#include <new>

#include "addin/cache/trace_flag.h"
#include "model/memory.h"
#include "model/neural.h"
#include "trace/log.h"

NetSlot NetCache[kNetSlotCount];
std::atomic<uint32_t> CacheGeneration{0};
int32_t iNext = 0;

namespace {

uint32_t (*testClock)() = nullptr;

// A slot keeps at most sizeof name characters, and a length of 0 would mark it free with a
// network inside: such names are never placed.
bool FitsSlot(const unsigned char* name) {
    return name[0] != 0 && name[0] <= sizeof(NetSlot::name);
}

// A reference-counted record of `net` under the name of `namelen` characters (one reference,
// the cache's); null when memory is short.
NetHold* NewHold(uint8_t namelen, const char* chars, CNeural* net, const FileStamp& stamp) {
    void* block = ZeroAlloc(1, sizeof(NetHold));
    if (block == nullptr)
        return nullptr;
    auto* hold = new (block) NetHold;
    hold->net = net;
    hold->refs.store(1, std::memory_order_relaxed);
    hold->namelen = namelen;
    std::memcpy(hold->name, chars, namelen);
    hold->stamp = stamp;
    return hold;
}

void FillSlot(NetSlot* slot, const unsigned char* name, CNeural* net) {
    slot->net = net;
    slot->namelen = name[0];
    std::strncpy(slot->name, reinterpret_cast<const char*>(name + 1), name[0]);
}

// VORBIX64: slot i takes `hold` (null frees it) and a new generation, under the table lock.
// Returns the record it held, whose cache reference the caller drops after the lock.
NetHold* SwapHold(int i, NetHold* hold) {
    NetSlot& slot = NetCache[i];
    std::lock_guard<std::mutex> table(CacheTableLock());
    NetHold* old = slot.hold;
    slot.hold = hold;
    if (hold != nullptr) {
        slot.net = hold->net;
        slot.namelen = hold->namelen;
        std::memcpy(slot.name, hold->name, hold->namelen);
        slot.seen = hold->stamp;
        slot.lastCheck.store(CacheClock(), std::memory_order_relaxed);
    } else {
        slot.net = nullptr;
        slot.namelen = 0;
    }
    slot.generation.fetch_add(1, std::memory_order_release);
    CacheGeneration.fetch_add(1, std::memory_order_release);
    return old;
}

int PutNetHeld(const unsigned char* name, CNeural* net, const FileStamp& stamp) {
    if (!FitsSlot(name))
        return -1;
    for (int i = 0; i < kNetSlotCount; ++i) {
        if (NetCache[i].namelen != 0)
            continue;
        if constexpr (kThreadedCache) {
            NetHold* hold = NewHold(name[0], reinterpret_cast<const char*>(name + 1), net, stamp);
            if (hold == nullptr)
                return -1;
            ReleaseHold(SwapHold(i, hold));
        } else {
            FillSlot(&NetCache[i], name, net);
        }
        return i;
    }
    return -1;
}

int ReplaceNetHeld(const unsigned char* name, CNeural* net, const FileStamp& stamp) {
    if (!FitsSlot(name))
        return -1;
    int i = iNext;
    if constexpr (kThreadedCache) {
        NetHold* hold = NewHold(name[0], reinterpret_cast<const char*>(name + 1), net, stamp);
        if (hold == nullptr)
            return -1;
        if (Tracing())
            LogMsg("Replacing next=%d\n", i);
        iNext = (iNext + 1) % kNetSlotCount;
        ReleaseHold(SwapHold(i, hold));
        return i;
    }
    if (Tracing())
        LogMsg("Replacing next=%d\n", i);
    delete NetCache[i].net;
    FillSlot(&NetCache[i], name, net);
    iNext = (iNext + 1) % kNetSlotCount;
    return i;
}

// Holds the load lock in VORBIX64 (every change of a slot does); nothing in VORBIX32.
class SlotChange {
  public:
    SlotChange() {
        if constexpr (kThreadedCache)
            CacheLoadLock().lock();
    }
    ~SlotChange() {
        if constexpr (kThreadedCache)
            CacheLoadLock().unlock();
    }
    SlotChange(const SlotChange&) = delete;
    SlotChange& operator=(const SlotChange&) = delete;
};

} // namespace

std::mutex& CacheLoadLock() {
    static std::mutex lock;
    return lock;
}

std::mutex& CacheTableLock() {
    static std::mutex lock;
    return lock;
}

void ReleaseHold(NetHold* hold) {
    if (hold == nullptr || hold->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    delete hold->net;
    hold->~NetHold();
    ZeroFree(hold);
}

int PutNet(const unsigned char* name, CNeural* net) {
    SlotChange change;
    return PutNetHeld(name, net, FileStamp{});
}

int ReplaceNet(const unsigned char* name, CNeural* net) {
    SlotChange change;
    return ReplaceNetHeld(name, net, FileStamp{});
}

int PlaceNet(const unsigned char* name, CNeural* net, const FileStamp& stamp) {
    int slot = PutNetHeld(name, net, stamp);
    if (slot == -1)
        slot = ReplaceNetHeld(name, net, stamp);
    return slot;
}

bool RefillSlot(int i, NetHold* expected, CNeural* net, const FileStamp& stamp) {
    if (NetCache[i].hold != expected)
        return false;
    NetHold* hold = NewHold(expected->namelen, expected->name, net, stamp);
    if (hold == nullptr)
        return false;
    ReleaseHold(SwapHold(i, hold));
    return true;
}

void UnloadHold(int i, NetHold* expected) {
    if (NetCache[i].hold == expected)
        ReleaseHold(SwapHold(i, nullptr));
}

void UnloadNet(int slot) {
    if (slot < 0 || slot >= kNetSlotCount)
        return;
    if constexpr (kThreadedCache) {
        SlotChange change;
        ReleaseHold(SwapHold(slot, nullptr));
        return;
    }
    delete NetCache[slot].net;
    NetCache[slot].namelen = 0;
    NetCache[slot].net = nullptr;
}

void EmptyNetCache() {
    for (NetSlot& slot : NetCache) {
        slot.namelen = 0;
        slot.net = nullptr;
        // Threads may still hold records of an earlier library attach (native tests): a new
        // generation keeps them from taking the emptied slots for theirs.
        slot.hold = nullptr;
        slot.seen = FileStamp{};
        slot.generation.fetch_add(1, std::memory_order_release);
    }
    CacheGeneration.fetch_add(1, std::memory_order_release);
}

// Read at every cache hit, so the coarse tick: some milliseconds are precision enough for a look
// once a second.
uint32_t CacheClock() {
    if (testClock != nullptr)
        return testClock();
#ifdef _WIN32
    return GetTickCount();
#else
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
#endif
}

void SetCacheClock(uint32_t (*clock)()) {
    testClock = clock;
}
