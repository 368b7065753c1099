// The library's attach notification and its thread-exit callback; built into the DLL only.
#include <windows.h>

#include "addin/cache/call_thread.h"
#include "addin/cache/net_lease.h"
#include "addin/functions/entry_points.h"
#include "excel/realign.h"

extern "C" VORBIX_REALIGN BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // The networks and the threads' records go back at the unload, in the thread callback
    // below. The thread storage slot goes back when the library is unloaded from a process that
    // goes on (reserved null), so that loading it again and again does not use the slots up.
    if (reason == DLL_PROCESS_ATTACH)
        LibraryAttach();
    else if (reason == DLL_PROCESS_DETACH && reserved == nullptr && kThreadedCache)
        ReleaseCallThreadSlot();
    return TRUE;
}

namespace {

// A calculation thread that ends lets go of the networks and scratch it held, and of its record
// (VORBIX64). Not in DllMain: GCC's Windows runtime keeps thread_local variables (the log's
// group among them) in blocks that its own thread-exit callback frees, and the loader runs the
// thread-exit callbacks before DllMain's DLL_THREAD_DETACH, so there they would already be freed
// memory. The callbacks run in the order of their .CRT$XL* sections: the runtime's sit in XLC and
// XLD, this one in XLB, so it runs while the thread's variables are still there.
//
// The library's unload from a process that goes on gives back the cached networks and what every
// thread kept, here for the same reason (destroying a network writes the log). Not at the
// process's end: Windows reclaims its memory, and the threads it ended may have left the heap
// locked.
bool ProcessIsEnding() {
    using Query = BOOLEAN(NTAPI*)();
    static const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress")));
    return query != nullptr && query();
}

VORBIX_REALIGN void NTAPI ReleaseAtThreadExit(PVOID, DWORD reason, PVOID reserved) {
    if (!kThreadedCache)
        return;
    if (reason == DLL_THREAD_DETACH) {
        ReleaseThreadState();
        FreeCallThread();
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr && !ProcessIsEnding()) {
        LibraryDetach();
    }
}

} // namespace

extern "C" __attribute__((section(".CRT$XLB"), used))
const PIMAGE_TLS_CALLBACK vorbixReleaseAtThreadExit = ReleaseAtThreadExit;
