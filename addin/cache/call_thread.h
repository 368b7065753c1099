// What the calling thread keeps between worksheet calls, gathered in one record that a call
// looks up once and passes down. On Windows the record hangs off a thread-local storage slot of
// the operating system's own, read in a few instructions: GCC's Windows runtime emulates
// thread_local variables through a lock and the last-error value at every access, which costs a
// worksheet call more than its argument walk.
#pragma once

#include <cstdint>
#include <type_traits>

#include "addin/cache/cache_flavour.h"
#include "addin/cache/model_name.h"
#include "addin/cache/net_cache.h"
#include "excel/xloper12.h"
#include "model/eval_scratch.h"

// A reference the thread holds on the network it last found in a slot, and the slot's
// generation at that time: while the generation is the same, the slot still holds it.
struct HeldNet {
    NetHold* hold;
    uint32_t generation;
};

// The thread's references on networks and its evaluation scratch (VORBIX64).
struct ThreadNets {
    HeldNet held[kNetSlotCount];
    int32_t leases; // borrowed leases not yet ended; more calls on the thread get their own
    uint32_t cacheGeneration; // CacheGeneration when the thread last dropped its stale references
    EvalScratch scratch;
};

// The last wide model name that passed on the thread and its counted ANSI form. Worksheets name
// the same model call after call: a name equal to it needs neither conversion nor check.
// wideCount 0: none yet (the empty name never passes).
struct WideNameMemo {
    int32_t wideCount;
    XCHAR wide[kMaxModelName];
    unsigned char ansi[kMaxModelName + 1];
};

// Everything together, on cache lines of its own: the records of two calculation threads never
// share a line that both write at every call. Plain values only: a thread-local with a destructor
// would keep the add-in's DLL loaded (see trace/log.cpp); the thread-exit notification releases
// what the thread holds instead (ReleaseThreadState, then FreeCallThread).
struct alignas(64) CallThread {
    XLOPER12 result; // Vorbix12's result record of this thread
    WideNameMemo name;
    ThreadNets nets;
    CallThread* previous; // the list of every thread's record (Windows), for the library's unload
    CallThread* next;
};
static_assert(std::is_trivially_destructible_v<CallThread>);

// The calling thread's record, made zeroed at the thread's first call; null only when there is
// no memory (or no storage slot) for it.
CallThread* ThisCallThread();

// Vorbix12's result when the calling thread has no record: #NUM!, in a record that no call
// writes, so that threads may share it.
XLOPER12* NoMemoryResult12();

// The calling thread's record when it has one already, null otherwise; it makes none.
CallThread* ExistingCallThread();

// Releases the calling thread's record itself (after ReleaseThreadState): on Windows when the
// thread ends. The next call on the thread would make a fresh one.
void FreeCallThread();

// Calls `visit` on every thread's record (Windows; natively nothing), and frees them all, when
// the library is unloaded while the process goes on and no thread calls into it any more.
void ForEachCallThread(void (*visit)(CallThread*));
void FreeEveryCallThread();

// Gives back the operating system's storage slot when the library is unloaded while the process
// goes on (Windows); the slot is zeroed in every thread when it is handed out again.
void ReleaseCallThreadSlot();
