// The add-in's exported entry points, with the Windows standard calling convention. On Windows
// they are exported under these undecorated names; the native build links them directly (tests,
// benchmarks and fuzzers drive them with an in-process fake of Excel4v).
#pragma once

#include "excel/xloper.h"
#include "excel/xloper12.h"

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

// The 2007+ interface (exported by VORBIX64.xll): the same functions over XLOPER12. Vorbix12 and
// Vorbixm12 are thread-safe; each thread's results are records of that thread, not marked
// xlbitDLLFree. xlAutoFree12 releases heap values that carry the bit.
XLOPER12* VORBIX_STDCALL xlAutoRegister12(XLOPER12* procedure);
XLOPER12* VORBIX_STDCALL xlAddInManagerInfo12(XLOPER12* action);
void VORBIX_STDCALL xlAutoFree12(XLOPER12* value);
XLOPER12* VORBIX_STDCALL Vorbix12(XLOPER12* model, XLOPER12* in0, XLOPER12* in1, XLOPER12* in2,
                                  XLOPER12* in3, XLOPER12* in4, XLOPER12* in5, XLOPER12* in6,
                                  XLOPER12* in7, XLOPER12* in8, XLOPER12* in9, XLOPER12* in10,
                                  XLOPER12* in11, XLOPER12* in12, XLOPER12* in13, XLOPER12* in14,
                                  XLOPER12* in15, XLOPER12* in16, XLOPER12* in17, XLOPER12* in18,
                                  XLOPER12* in19, XLOPER12* in20, XLOPER12* in21, XLOPER12* in22,
                                  XLOPER12* in23, XLOPER12* in24, XLOPER12* in25, XLOPER12* in26,
                                  XLOPER12* in27);
XLOPER12* VORBIX_STDCALL VorbixSet12(XLOPER12* arg1, XLOPER12* arg2, XLOPER12* arg3,
                                     XLOPER12* arg4);
XLOPER12* VORBIX_STDCALL Vorbixm12(XLOPER12* model, XLOPER12* arg2, XLOPER12* arg3);

// The functions of the 2007+ interface alone (both add-ins, registered where the host offers the
// interface; thread-safe in VORBIX64.xll): their results arrays (or a single cell for a
// whole-call failure), marked xlbitDLLFree.
XLOPER12* VORBIX_STDCALL VorbixRows12(XLOPER12* model, XLOPER12* rows, XLOPER12* allOutputs);
XLOPER12* VORBIX_STDCALL VorbixOutputs12(
    XLOPER12* model, XLOPER12* in0, XLOPER12* in1, XLOPER12* in2, XLOPER12* in3, XLOPER12* in4,
    XLOPER12* in5, XLOPER12* in6, XLOPER12* in7, XLOPER12* in8, XLOPER12* in9, XLOPER12* in10,
    XLOPER12* in11, XLOPER12* in12, XLOPER12* in13, XLOPER12* in14, XLOPER12* in15, XLOPER12* in16,
    XLOPER12* in17, XLOPER12* in18, XLOPER12* in19, XLOPER12* in20, XLOPER12* in21, XLOPER12* in22,
    XLOPER12* in23, XLOPER12* in24, XLOPER12* in25, XLOPER12* in26, XLOPER12* in27);
// A model's inputs and outputs as a table: a header row, then per input and per output its kind,
// index, names, training range, scale and offset.
XLOPER12* VORBIX_STDCALL VorbixInfo12(XLOPER12* model);

} // extern "C"

// Does this add-in offer its three functions through the 2007+ interface? VORBIX64.xll and the
// native build do; VORBIX32.xll keeps them on the old interface alone and registers only the
// functions of the 2007+ interface alone through it, where the host offers it.
#if defined(_WIN32) && !defined(_WIN64)
constexpr bool kOffersExcel12 = false;
#else
constexpr bool kOffersExcel12 = true;
#endif

// What the library does when Windows attaches it to a process: converts the registration texts,
// removes the trace log and empties the network cache. DllMain calls it on Windows; the native
// build calls it directly to start a fresh "process".
void LibraryAttach();

// What VORBIX64 does when the library is unloaded from a process that goes on (the add-in
// manager's untick): the cache's networks and everything the calling threads kept are given
// back. Nothing in VORBIX32, whose one network lives until the process ends.
void LibraryDetach();
