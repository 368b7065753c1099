// One way for tests and the demo host to drive the add-in, whichever build they are in:
// natively the entry points are linked in-process; on Windows the real VORBIX32.xll or
// VORBIX64.xll is loaded with LoadLibrary (next to the fake XLCALL32.DLL) and every export is
// called as Excel calls it (32-bit: on a stack that is only 4-byte aligned).
#pragma once

#include <string>
#include <vector>

#include "excel/xloper.h"

// Starts the add-in afresh, as a new Excel process would: natively the cache is emptied, tracing
// switched off and the attach handling run; on Windows the library is unloaded and loaded again.
// Also prepares the model directory. False (with a reason in *why) when the add-in is missing.
bool LoadAddin(std::string* why);
void UnloadAddin();

// The directory the add-in reads model files from, with its trailing separator.
std::string AddinModelDirectory();
// The add-in's trace log file as the test program sees it.
std::string AddinLogPath();
// Full path of the add-in library (what Excel's xlGetName gives).
std::string AddinLibraryPath();
// Does the add-in export a procedure of this name?
bool AddinExports(const std::string& procedure);

int AutoOpen();
int AutoClose();
int AutoAdd();
int AutoRemove();
XLOPER* AutoRegister(XLOPER* procedure);
XLOPER* AddInManagerInfo(XLOPER* action);
// The model name and up to 28 inputs; inputs not given arrive as missing arguments (a null
// entry is passed on as a null pointer).
XLOPER* CallVorbix(XLOPER* model, const std::vector<XLOPER*>& inputs);
XLOPER* CallVorbixSet(XLOPER* arg1, XLOPER* arg2, XLOPER* arg3, XLOPER* arg4);
XLOPER* CallVorbixm(XLOPER* model, XLOPER* arg2, XLOPER* arg3);

#ifdef _WIN32
#include <cstdint>
#ifdef __i386__
// Calls a stdcall function of `count` 32-bit arguments on a stack that is deliberately not
// 16-byte aligned at the call, as 32-bit Excel calls its add-ins.
extern "C" uintptr_t vx_call_misaligned(const void* function, const uintptr_t* args, int count);
#endif
// How many calls into the add-in found their arguments not removed by the callee, as a 32-bit
// stdcall function must remove them. On x86-64 the caller removes its own arguments, so this
// stays 0 there.
extern "C" unsigned int vx_stdcall_violations;
#endif
