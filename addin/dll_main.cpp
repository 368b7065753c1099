// The library's attach and thread-detach notifications; built into the DLL only.
#include <windows.h>

#include "addin/entry_points.h"
#include "addin/net_lease.h"
#include "excel/realign.h"

extern "C" VORBIX_REALIGN BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // Nothing is released at detach: Windows reclaims the process's memory itself.
    if (reason == DLL_PROCESS_ATTACH)
        LibraryAttach();
    // A calculation thread that ends lets go of the networks and scratch it held (VORBIX64).
    if (kThreadedCache && reason == DLL_THREAD_DETACH)
        ReleaseThreadState();
    return TRUE;
}
