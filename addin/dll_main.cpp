// The library's attach notification; built into VORBIX32.xll only.
#include <windows.h>

#include "addin/entry_points.h"
#include "excel/realign.h"

extern "C" VORBIX_REALIGN BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // Nothing is released at detach: Windows reclaims the process's memory itself.
    if (reason == DLL_PROCESS_ATTACH)
        LibraryAttach();
    return TRUE;
}
