#include "addin/cache/call_thread.h"

#include <mutex>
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

// Every record made and not yet freed, so that unloading the library can give back those of
// threads that are still running. Changed only at a thread's first call and at its end.
std::mutex& RecordsLock() {
    static std::mutex lock;
    return lock;
}
CallThread* records = nullptr;

void Link(CallThread* record) {
    std::lock_guard<std::mutex> guard(RecordsLock());
    record->previous = nullptr;
    record->next = records;
    if (records != nullptr)
        records->previous = record;
    records = record;
}

void Unlink(CallThread* record) {
    std::lock_guard<std::mutex> guard(RecordsLock());
    if (record->previous != nullptr)
        record->previous->next = record->next;
    else
        records = record->next;
    if (record->next != nullptr)
        record->next->previous = record->previous;
}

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
    Link(made);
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
    Unlink(record);
    delete record;
}

void ForEachCallThread(void (*visit)(CallThread*)) {
    std::lock_guard<std::mutex> guard(RecordsLock());
    for (CallThread* record = records; record != nullptr; record = record->next)
        visit(record);
}

void FreeEveryCallThread() {
    CallThread* list;
    {
        std::lock_guard<std::mutex> guard(RecordsLock());
        list = records;
        records = nullptr;
    }
    while (list != nullptr) {
        CallThread* next = list->next;
        delete list;
        list = next;
    }
    // The calling thread's slot value would name a freed record; the slot itself goes next.
    if (slot != TLS_OUT_OF_INDEXES)
        TlsSetValue(slot, nullptr);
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

void ForEachCallThread(void (*)(CallThread*)) {}

void FreeEveryCallThread() {}

void ReleaseCallThreadSlot() {}

#endif
