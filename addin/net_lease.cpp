#include "addin/net_lease.h"

#include "addin/call_thread.h"
#include "addin/model_name.h"
#include "addin/trace_flag.h"
#include "model/eval_scratch.h"
#include "model/neural.h"
#include "trace/log.h"

namespace {

// The calling thread's nets, null when its record cannot be had (memory short).
ThreadNets* CallingThread() {
    CallThread* thread = ThisCallThread();
    return thread != nullptr ? &thread->nets : nullptr;
}

bool SameName(const NetHold* hold, const unsigned char* name) {
    if (hold->namelen != name[0])
        return false;
    for (int k = 0; k < name[0]; ++k)
        if (static_cast<unsigned char>(hold->name[k]) != name[k + 1])
            return false;
    return true;
}

bool SlotHoldsName(const NetSlot& slot, const unsigned char* name) {
    if (slot.namelen == 0 || slot.namelen != name[0])
        return false;
    for (int k = 0; k < name[0]; ++k)
        if (static_cast<unsigned char>(slot.name[k]) != name[k + 1])
            return false;
    return true;
}

// Records of the thread's that their slots no longer hold, released once the table lock is
// given back.
struct Stale {
    NetHold* holds[kNetSlotCount + 1];
    int count = 0;
    void Add(NetHold* hold) { holds[count++] = hold; }
    ~Stale() {
        for (int k = 0; k < count; ++k)
            ReleaseHold(holds[k]);
    }
};

// With the table lock held: a reference on slot i's network for the lease, kept as the
// thread's own for later calls unless a lease of the thread is still out.
NetLease TakeSlotLocked(int i, ThreadNets& thread, Stale* stale) {
    NetSlot& slot = NetCache[i];
    NetHold* hold = slot.hold;
    hold->refs.fetch_add(1, std::memory_order_relaxed);
    if (thread.leases > 0)
        return NetLease(hold->net, i, hold, true, &thread);
    HeldNet& held = thread.held[i];
    if (held.hold != nullptr)
        stale->Add(held.hold);
    held.hold = hold;
    held.generation = slot.generation.load(std::memory_order_relaxed);
    ++thread.leases;
    return NetLease(hold->net, i, hold, false, &thread);
}

// The cached network of `name` under the table lock, dropping the thread's records whose slots
// changed on the way; an empty lease when no slot holds the name.
NetLease FindCached(const unsigned char* name, ThreadNets& thread, Stale* stale) {
    std::lock_guard<std::mutex> table(CacheTableLock());
    if (thread.leases == 0) {
        for (int i = 0; i < kNetSlotCount; ++i) {
            HeldNet& held = thread.held[i];
            if (held.hold != nullptr &&
                NetCache[i].generation.load(std::memory_order_relaxed) != held.generation) {
                stale->Add(held.hold);
                held = HeldNet{};
            }
        }
    }
    for (int i = 0; i < kNetSlotCount; ++i)
        if (SlotHoldsName(NetCache[i], name) && NetCache[i].hold != nullptr)
            return TakeSlotLocked(i, thread, stale);
    return NetLease();
}

// True for the one thread that is to look at slot i's model file now: a second has passed
// since the last look and this thread moved the time of the last look on first.
bool FileCheckDue(int i) {
    std::atomic<uint32_t>& last = NetCache[i].lastCheck;
    uint32_t seen = last.load(std::memory_order_relaxed);
    const uint32_t now = CacheClock();
    if (static_cast<uint32_t>(now - seen) < kFileCheckMs)
        return false;
    return last.compare_exchange_strong(seen, now, std::memory_order_relaxed);
}

// Loads slot i's model file again when its stamp differs from that of the file `hold` came
// from. A file that cannot be found is no change: the network stays. A file that fails to load
// leaves the network in place too, and is not read again until its stamp changes once more.
__attribute__((noinline)) void ReloadIfRewritten(int i, NetHold* hold) {
    unsigned char name[sizeof hold->name + 1];
    name[0] = hold->namelen;
    for (int k = 0; k < hold->namelen; ++k)
        name[k + 1] = static_cast<unsigned char>(hold->name[k]);
    FileStamp now;
    if (!StampOfModelFile(name, &now) || now == hold->stamp)
        return;
    std::lock_guard<std::mutex> loading(CacheLoadLock());
    {
        std::lock_guard<std::mutex> table(CacheTableLock());
        NetSlot& slot = NetCache[i];
        if (slot.hold != hold || slot.seen == now)
            return;
        slot.seen = now;
    }
    FileStamp stamp;
    CNeural* net = LoadModelFile(name, &stamp);
    if (net == nullptr)
        return;
    if (!RefillSlot(i, hold, net, stamp)) {
        delete net;
        return;
    }
    if (Tracing())
        LogMsg("Net Loaded\n");
}

__attribute__((noinline)) NetLease AcquireSlow(const unsigned char* name, ThreadNets& thread) {
    {
        Stale stale;
        NetLease lease = FindCached(name, thread, &stale);
        if (lease) {
            if (Tracing())
                LogMsg("Net already loaded\n");
            return lease;
        }
    }
    // Loads are serialised; a thread that waited here finds what the one before it loaded.
    std::lock_guard<std::mutex> loading(CacheLoadLock());
    Stale stale;
    NetLease lease = FindCached(name, thread, &stale);
    if (lease) {
        if (Tracing())
            LogMsg("Net already loaded\n");
        return lease;
    }
    FileStamp stamp;
    CNeural* net = LoadModelFile(name, &stamp);
    if (net == nullptr)
        return NetLease();
    const int slot = PlaceNet(name, net, stamp);
    if (slot == -1) {
        // A name no slot can hold, or no memory for its record: the network is not kept.
        delete net;
        return NetLease();
    }
    if (Tracing())
        LogMsg("Net Loaded\n");
    std::lock_guard<std::mutex> table(CacheTableLock());
    return TakeSlotLocked(slot, thread, &stale);
}

} // namespace

NetLease AcquireSharedNet(const unsigned char* name) {
    ThreadNets* thread = CallingThread();
    return thread != nullptr ? AcquireSharedNet(name, *thread) : NetLease();
}

NetLease AcquireSharedNet(const unsigned char* name, ThreadNets& thread) {
    // Only names that CheckValid accepts can be cached; anything longer is never loaded.
    if (name[0] > kMaxModelName)
        return NetLease();
    if (thread.leases == 0) {
        // The hit: the thread's own reference, valid while the slot's generation is unchanged.
        for (int i = 0; i < kNetSlotCount; ++i) {
            HeldNet& held = thread.held[i];
            if (held.hold == nullptr || !SameName(held.hold, name))
                continue;
            const std::atomic<uint32_t>& generation = NetCache[i].generation;
            if (generation.load(std::memory_order_acquire) != held.generation)
                break;
            if (FileCheckDue(i)) {
                ReloadIfRewritten(i, held.hold);
                if (generation.load(std::memory_order_acquire) != held.generation)
                    break;
            }
            if (Tracing())
                LogMsg("Net already loaded\n");
            ++thread.leases;
            return NetLease(held.hold->net, i, held.hold, false, &thread);
        }
    }
    // A name that holds a NUL names the model up to it, as VORBIX32's lookup and every file path
    // read it: looked up (and cached) as that name. Only a miss gets here, so a hit costs nothing.
    int cut = 0;
    while (cut < name[0] && name[cut + 1] != '\0')
        ++cut;
    if (cut < name[0]) {
        if (cut == 0)
            return NetLease();
        unsigned char shorter[kMaxModelName + 1];
        shorter[0] = static_cast<unsigned char>(cut);
        for (int k = 1; k <= cut; ++k)
            shorter[k] = name[k];
        return AcquireSharedNet(shorter, thread);
    }
    return AcquireSlow(name, thread);
}

void NetLease::End() {
    if (owned_) {
        ReleaseHold(hold_);
        return;
    }
    ThreadNets& thread = *thread_;
    --thread.leases;
    HeldNet& held = thread.held[slot_];
    if (unloaded_ && held.hold == hold_) {
        held = HeldNet{};
        ReleaseHold(hold_);
    }
}

void UnloadSharedNet(NetLease& lease) {
    if (lease.hold_ == nullptr)
        return;
    {
        std::lock_guard<std::mutex> loading(CacheLoadLock());
        UnloadHold(lease.slot_, lease.hold_);
    }
    lease.unloaded_ = true;
}

EvalScratch* NetLease::scratch() const {
    // Every VORBIX64 lease carries the record of the thread it was taken on.
    return &thread_->scratch;
}

double ComputeLeaseOutput(const NetLease& lease) {
    return ComputeOutputScratch(lease.net(), lease.scratch());
}

void ReleaseThreadState() {
    CallThread* record = ExistingCallThread();
    if (record == nullptr)
        return;
    ThreadNets& thread = record->nets;
    for (HeldNet& held : thread.held) {
        ReleaseHold(held.hold);
        held = HeldNet{};
    }
    thread.leases = 0;
    FreeEvalScratch(&thread.scratch);
}
