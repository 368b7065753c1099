// The library's attach notification and its thread-exit callback; built into the DLL only.
#include <windows.h>

#include "addin/call_thread.h"
#include "addin/entry_points.h"
#include "addin/net_lease.h"
#include "excel/realign.h"

extern "C" VORBIX_REALIGN BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // Nothing else is released at detach: Windows reclaims the process's memory itself. The
    // thread storage slot goes back when the library is unloaded from a process that goes on
    // (reserved null), so that loading it again and again does not use the slots up.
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
VORBIX_REALIGN void NTAPI ReleaseAtThreadExit(PVOID, DWORD reason, PVOID) {
    if (kThreadedCache && reason == DLL_THREAD_DETACH) {
        ReleaseThreadState();
        FreeCallThread();
    }
}

} // namespace

extern "C" __attribute__((section(".CRT$XLB"), used))
const PIMAGE_TLS_CALLBACK vorbixReleaseAtThreadExit = ReleaseAtThreadExit;
