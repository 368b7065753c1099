// What the worksheet functions use of the cache: the network of a model name for the length of
// one call (a lease), and the evaluation in the calling thread's scratch.
//
// VORBIX64 is called from several threads. A lease keeps its network alive whatever other
// threads do to the cache meanwhile (replace, unload, reload). Each thread keeps a reference on
// the networks it used last, one per slot, and finds them again by name and the slot's
// generation number, so that a cache hit neither locks nor writes anything another thread
// writes. VORBIX32 has one thread: a lease is the slot's network and nothing more.
#pragma once

#include <cstdint>

#include "addin/cache/cache_flavour.h"
#include "addin/cache/find_or_load_net.h"
#include "addin/cache/net_cache.h"
#include "model/eval_scratch.h"
#include "model/evaluate.h"

class NetLease;
struct ThreadNets;
struct EvalScratch;
void UnloadSharedNet(NetLease& lease);

class NetLease {
  public:
    NetLease() = default;
    NetLease(CNeural* net, int slot, NetHold* hold, bool owned, ThreadNets* thread)
        : net_(net), slot_(slot), hold_(hold), thread_(thread), owned_(owned) {}
    NetLease(NetLease&& other) noexcept
        : net_(other.net_), slot_(other.slot_), hold_(other.hold_), thread_(other.thread_),
          owned_(other.owned_), unloaded_(other.unloaded_) {
        other.net_ = nullptr;
        other.hold_ = nullptr;
    }
    NetLease(const NetLease&) = delete;
    NetLease& operator=(const NetLease&) = delete;
    NetLease& operator=(NetLease&&) = delete;
    ~NetLease() {
        if constexpr (kThreadedCache) {
            if (hold_ != nullptr)
                End();
        }
    }

    explicit operator bool() const { return net_ != nullptr; }
    CNeural* net() const { return net_; }
    // The slot the network was found in (it may hold another one by now in VORBIX64).
    int slot() const { return slot_; }
    // VORBIX64: the calling thread's scratch, looked up once for the whole call.
    EvalScratch* scratch() const;

  private:
    friend void UnloadSharedNet(NetLease& lease);
    void End();

    CNeural* net_ = nullptr;
    int slot_ = -1;
    NetHold* hold_ = nullptr;      // VORBIX64: the record whose reference the lease uses
    ThreadNets* thread_ = nullptr; // VORBIX64: what the calling thread keeps between calls
    bool owned_ = false;           // the reference is the lease's own, not the thread's
    bool unloaded_ = false;        // the thread's reference goes too when the lease ends
};

NetLease AcquireSharedNet(const unsigned char* name);
// The same with the calling thread's record already at hand (ThisCallThread().nets).
NetLease AcquireSharedNet(const unsigned char* name, ThreadNets& thread);

// The network of `name` (a name that passed CheckValid), from the cache or loaded into it; an
// empty lease when it cannot be loaded. With the same lines in the trace log as FindOrLoadNet.
// VORBIX64 also looks at a cached network's model file, once a second at most, and loads it
// again when its write time or size changed. `thread` is the calling thread's record when the
// caller has looked it up already (ThisCallThread().nets), else null; VORBIX32 keeps none.
inline NetLease AcquireNet(const unsigned char* name, ThreadNets* thread = nullptr) {
    if constexpr (kThreadedCache)
        return thread != nullptr ? AcquireSharedNet(name, *thread) : AcquireSharedNet(name);
    const int slot = FindOrLoadNet(name);
    return slot == -1 ? NetLease() : NetLease(NetCache[slot].net, slot, nullptr, false, nullptr);
}

// Takes the lease's network out of the cache (after a wrong input count), so that the next call
// reads its file again. VORBIX32 destroys it at once; VORBIX64 drops the cache's reference, and
// the network is destroyed when its last user is done with it (this lease at the latest, unless
// other threads still use it).
inline void UnloadNet(NetLease& lease) {
    if constexpr (kThreadedCache)
        UnloadSharedNet(lease);
    else
        UnloadNet(lease.slot());
}

// The evaluation's inputs and forward pass of the lease's network. VORBIX32 uses the network's own
// vectors; VORBIX64 the calling thread's scratch, the network being only read (the same bits either
// way). A thread whose scratch cannot be had gives NaN, which the result turns into #NUM!.
double ComputeLeaseOutput(const NetLease& lease);
__attribute__((always_inline)) inline InputSink BeginThreadInputs(const NetLease& lease) {
    if constexpr (kThreadedCache)
        return BeginScratchInputs(lease.net(), lease.scratch());
    return BeginInputs(lease.net());
}
inline double ComputeThreadOutput(const NetLease& lease) {
    if constexpr (kThreadedCache)
        return ComputeLeaseOutput(lease);
    return ComputeOutput(lease.net());
}

// Releases what the calling thread holds: its references on networks and its scratch. VORBIX64
// calls it when a thread ends (the library's thread-detach notification); nothing is held in
// VORBIX32.
void ReleaseThreadState();

// Releases what every thread that called holds, and the threads' records, when the library is
// unloaded while the process goes on (VORBIX64 on Windows; nothing elsewhere): no thread calls
// into it any more, and the threads that still run would never give them back.
void ReleaseEveryThreadState();
