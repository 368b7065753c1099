#include "addin/cache/net_lease.h"

#include "addin/cache/call_thread.h"
#include "addin/cache/failed_loads.h"
#include "addin/cache/model_file.h"
#include "addin/cache/model_name.h"
#include "addin/cache/name_load_lock.h"
#include "addin/cache/trace_flag.h"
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
    return SameModelName(hold->name, hold->namelen, name);
}

bool SlotHoldsName(const NetSlot& slot, const unsigned char* name) {
    return slot.namelen != 0 && SameModelName(slot.name, slot.namelen, name);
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
        // Every slot changes under the table lock: what the thread keeps is current as of now.
        thread.cacheGeneration = CacheGeneration.load(std::memory_order_relaxed);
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

// What the looks at slot i's model file found since its network was loaded: a changed stamp
// waits for the next look to show it unchanged, and a file that could not be opened is tried
// again at each look but logged once per stamp. Valid while `hold` is the slot's network; under
// the table lock.
struct ReloadState {
    const NetHold* hold;
    FileStamp pending; // the changed stamp seen at the last look
    FileStamp quiet;   // the stamp whose failed open was logged
    bool hasPending;
    bool hasQuiet;
};
ReloadState reloadStates[kNetSlotCount];

void CountedName(const NetHold* hold, unsigned char (&name)[kMaxModelName + 2]) {
    const int length = hold->namelen <= kMaxModelName ? hold->namelen : kMaxModelName;
    name[0] = static_cast<unsigned char>(length);
    for (int k = 0; k < length; ++k)
        name[k + 1] = static_cast<unsigned char>(hold->name[k]);
}

// Loads slot i's model file again when its stamp differs from that of the file `hold` came
// from and has held still since the look before (an exporter writing in bursts is not caught
// between two of them). A file that cannot be found is no change: the network stays. A file
// that was read and does not load leaves the network in place too, and is not read again until
// its stamp changes once more; one that could not be opened, or changed while it was read, is
// tried again at a later look.
__attribute__((noinline)) void ReloadIfRewritten(int i, NetHold* hold) {
    unsigned char name[kMaxModelName + 2];
    CountedName(hold, name);
    FileStamp now;
    if (!StampOfModelFile(name, &now) || now == hold->stamp)
        return;
    NameLoadLock loading(name);
    LoadOptions options;
    options.cannotOpenApart = true;
    {
        std::lock_guard<std::mutex> table(CacheTableLock());
        NetSlot& slot = NetCache[i];
        if (slot.hold != hold || slot.seen == now)
            return;
        ReloadState& state = reloadStates[i];
        if (state.hold != hold)
            state = ReloadState{hold, FileStamp{}, FileStamp{}, false, false};
        if (!state.hasPending || state.pending != now) {
            state.pending = now;
            state.hasPending = true;
            return;
        }
        options.logOpenFailure = !(state.hasQuiet && state.quiet == now);
    }
    LoadReport report;
    CNeural* net = LoadModelFile(name, options, &report);
    if (net == nullptr) {
        std::lock_guard<std::mutex> table(CacheTableLock());
        if (NetCache[i].hold != hold)
            return;
        ReloadState& state = reloadStates[i];
        switch (report.outcome) {
        case LoadOutcome::kCannotOpen:
            state.quiet = now;
            state.hasQuiet = true;
            break;
        case LoadOutcome::kChangedWhileRead:
            state.hasPending = false;
            break;
        case LoadOutcome::kBadFile:
            NetCache[i].seen = report.stamp != FileStamp{} ? report.stamp : now;
            break;
        default:
            break;
        }
        return;
    }
    bool placed;
    {
        std::lock_guard<std::mutex> change(CacheLoadLock());
        placed = RefillSlot(i, hold, net, report.stamp);
    }
    if (!placed) {
        delete net;
        return;
    }
    if (Tracing())
        LogMsg("Net Loaded\n");
}

// A file read before without loading, unchanged since: answered without reading it again.
bool KnownToFail(const unsigned char* name) {
    FileStamp onDisk;
    return StampOfModelFile(name, &onDisk) && IsKnownFailedLoad(name, onDisk);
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
    if (KnownToFail(name))
        return NetLease();
    // Loads of one name wait for each other, and a thread that waited finds what the one before
    // it loaded (or failed to); other names load meanwhile.
    NameLoadLock loading(name);
    Stale stale;
    {
        NetLease lease = FindCached(name, thread, &stale);
        if (lease) {
            if (Tracing())
                LogMsg("Net already loaded\n");
            return lease;
        }
    }
    if (KnownToFail(name))
        return NetLease();
    LoadOptions options;
    options.cannotOpenApart = true;
    LoadReport report;
    CNeural* net = LoadModelFile(name, options, &report);
    if (net == nullptr) {
        if (report.outcome == LoadOutcome::kBadFile && report.stamp != FileStamp{})
            RememberFailedLoad(name, report.stamp);
        return NetLease();
    }
    ForgetFailedLoad(name);
    std::lock_guard<std::mutex> change(CacheLoadLock());
    const int slot = PlaceNet(name, net, report.stamp);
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
    // The hit: the thread's own reference, valid while no slot changed since the thread last
    // looked at them. Once one did, the thread goes the slow way once, which drops its references
    // on networks the cache no longer holds.
    if (thread.leases == 0 &&
        CacheGeneration.load(std::memory_order_acquire) == thread.cacheGeneration) {
        for (int i = 0; i < kNetSlotCount; ++i) {
            HeldNet& held = thread.held[i];
            if (held.hold == nullptr || !SameName(held.hold, name))
                continue;
            if (FileCheckDue(i)) {
                ReloadIfRewritten(i, held.hold);
                if (CacheGeneration.load(std::memory_order_acquire) != thread.cacheGeneration)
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

namespace {

void ReleaseThreadNets(CallThread* record) {
    ThreadNets& thread = record->nets;
    for (HeldNet& held : thread.held) {
        ReleaseHold(held.hold);
        held = HeldNet{};
    }
    thread.leases = 0;
    FreeEvalScratch(&thread.scratch);
}

} // namespace

void ReleaseThreadState() {
    CallThread* record = ExistingCallThread();
    if (record != nullptr)
        ReleaseThreadNets(record);
}

void ReleaseEveryThreadState() {
    ForEachCallThread(ReleaseThreadNets);
    FreeEveryCallThread();
}
