// The add-in's exported entry points, with the Windows standard calling convention. On Windows
// they are exported under these undecorated names; the native build links them directly (tests,
// benchmarks and fuzzers drive them with an in-process fake of Excel4v).
#pragma once

#include "excel/xloper.h"

extern "C" {

int VORBIX_STDCALL xlAutoOpen();
int VORBIX_STDCALL xlAutoClose();
int VORBIX_STDCALL xlAutoAdd();
int VORBIX_STDCALL xlAutoRemove();
XLOPER* VORBIX_STDCALL xlAutoRegister(XLOPER* procedure);
XLOPER* VORBIX_STDCALL xlAddInManagerInfo(XLOPER* action);

XLOPER* VORBIX_STDCALL Vorbix(XLOPER* model, XLOPER* in0, XLOPER* in1, XLOPER* in2, XLOPER* in3,
                              XLOPER* in4, XLOPER* in5, XLOPER* in6, XLOPER* in7, XLOPER* in8,
                              XLOPER* in9, XLOPER* in10, XLOPER* in11, XLOPER* in12, XLOPER* in13,
                              XLOPER* in14, XLOPER* in15, XLOPER* in16, XLOPER* in17, XLOPER* in18,
                              XLOPER* in19, XLOPER* in20, XLOPER* in21, XLOPER* in22, XLOPER* in23,
                              XLOPER* in24, XLOPER* in25, XLOPER* in26, XLOPER* in27);
XLOPER* VORBIX_STDCALL VorbixSet(XLOPER* arg1, XLOPER* arg2, XLOPER* arg3, XLOPER* arg4);
XLOPER* VORBIX_STDCALL Vorbixm(XLOPER* model, XLOPER* arg2, XLOPER* arg3);

} // extern "C"

// What the library does when Windows attaches it to a process: converts the registration texts,
// removes the trace log and empties the network cache. DllMain calls it on Windows; the native
// build calls it directly to start a fresh "process".
void LibraryAttach();
