#include "addin/call_thread.h"

#include <new>

#include "excel/xloper.h"

XLOPER12* NoMemoryResult12() {
    static XLOPER12 record = [] {
        XLOPER12 made{};
        made.xltype = xltypeErr;
        made.val.err = xlerrNum;
        return made;
    }();
    return &record;
}

#ifdef _WIN32
#include <windows.h>

namespace {

// Taken when the library is loaded, before any worksheet call. Its value in a thread is that
// thread's record, or null before the thread's first call.
DWORD slot = TlsAlloc();

CallThread* MakeCallThread() {
    if (slot == TLS_OUT_OF_INDEXES)
        return nullptr;
    auto* made = new (std::nothrow) CallThread{};
    if (made == nullptr)
        return nullptr;
    if (!TlsSetValue(slot, made)) {
        delete made;
        return nullptr;
    }
    return made;
}

} // namespace

CallThread* ThisCallThread() {
    if (slot != TLS_OUT_OF_INDEXES) {
        if (void* record = TlsGetValue(slot))
            return static_cast<CallThread*>(record);
    }
    return MakeCallThread();
}

CallThread* ExistingCallThread() {
    return slot == TLS_OUT_OF_INDEXES ? nullptr : static_cast<CallThread*>(TlsGetValue(slot));
}

void FreeCallThread() {
    CallThread* record = ExistingCallThread();
    if (record == nullptr)
        return;
    TlsSetValue(slot, nullptr);
    delete record;
}

void ReleaseCallThreadSlot() {
    if (slot == TLS_OUT_OF_INDEXES)
        return;
    TlsFree(slot);
    slot = TLS_OUT_OF_INDEXES;
}

#else

namespace {

// Natively thread_local variables cost no more than a global's address.
thread_local CallThread thread = {};

} // namespace

CallThread* ThisCallThread() {
    return &thread;
}

CallThread* ExistingCallThread() {
    return &thread;
}

void FreeCallThread() {}

void ReleaseCallThreadSlot() {}

#endif
