// The library's attach notification and its thread-exit callback; built into the DLL only.
#include <windows.h>

#include "addin/entry_points.h"
#include "addin/net_lease.h"
#include "excel/realign.h"

extern "C" VORBIX_REALIGN BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // Nothing is released at detach: Windows reclaims the process's memory itself.
    if (reason == DLL_PROCESS_ATTACH)
        LibraryAttach();
    return TRUE;
}

namespace {

// A calculation thread that ends lets go of the networks and scratch it held (VORBIX64). Not in
// DllMain: GCC's Windows runtime keeps thread_local variables in blocks that its own thread-exit
// callback frees, and the loader runs the thread-exit callbacks before DllMain's
// DLL_THREAD_DETACH, so there the thread's state (and the log's group) would already be freed
// memory. The callbacks run in the order of their .CRT$XL* sections: the runtime's sit in XLC and
// XLD, this one in XLB, so it runs while the thread's variables are still there.
VORBIX_REALIGN void NTAPI ReleaseAtThreadExit(PVOID, DWORD reason, PVOID) {
    if (kThreadedCache && reason == DLL_THREAD_DETACH)
        ReleaseThreadState();
}

} // namespace

extern "C" __attribute__((section(".CRT$XLB"), used))
const PIMAGE_TLS_CALLBACK vorbixReleaseAtThreadExit = ReleaseAtThreadExit;
