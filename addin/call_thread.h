// What the calling thread keeps between worksheet calls, gathered in one record that a call
// looks up once and passes down. On Windows each thread-local is reached through a call into the
// runtime (mingw emulates them), so a call that touched its result record, its held networks,
// its scratch and its last model name one by one would pay that lookup several times.
#pragma once

#include <cstdint>
#include <type_traits>

#include "addin/cache_flavour.h"
#include "addin/model_name.h"
#include "addin/net_cache.h"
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

// Everything together. Plain values only: a thread-local with a destructor would keep the
// add-in's DLL loaded (see trace/log.cpp); the thread-detach notification releases what the
// thread holds instead (ReleaseThreadState).
struct CallThread {
    XLOPER12 result; // Vorbix12's result record of this thread
    WideNameMemo name;
    ThreadNets nets;
};
static_assert(std::is_trivially_destructible_v<CallThread>);

// The calling thread's record: one thread-local lookup.
CallThread& ThisCallThread();
