// One way for tests and the demo host to drive the add-in, whichever build they are in:
// natively the entry points are linked in-process; on Windows the real VORBIX32.xll or
// VORBIX64.xll is loaded with LoadLibrary (next to the fake XLCALL32.DLL) and every export is
// called as Excel calls it (32-bit: on a stack that is only 4-byte aligned).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "excel/xloper.h"
#include "excel/xloper12.h"

// The interface through which the calls below reach the add-in: the old one (XLOPER, the
// exports Vorbix, ...) or the 2007+ one (XLOPER12, the exports Vorbix12, ..., xlAutoRegister12,
// xlAddInManagerInfo12). Through the 2007+ one the tests' XLOPER values are converted to XLOPER12
// (texts through the ANSI code page) and the results back, so that one table of cases serves both.
enum class AddinInterface { kExcel4, kExcel12 };

// Does the add-in offer its three functions through the 2007+ interface (VORBIX64.xll and the
// native build; not VORBIX32)?
bool AddinOffersExcel12();
// Does it offer the functions of the 2007+ interface alone (VorbixRows, VorbixOutputs,
// VorbixInfo) where the host offers that interface? Every build does, VORBIX32.xll too.
bool AddinOffersArrayFunctions12();
// The interfaces of this build's add-in.
std::vector<AddinInterface> AddinInterfaces();
std::string InterfaceName(AddinInterface which);
// The interface of the calls from now on (all threads).
void UseInterface(AddinInterface which);

// Whether LoadAddin hands the host's Excel12v to the add-in through SetExcel12EntryPt. Natively
// it does by default (standing in for the export); on Windows the host programs that export
// MdCallBack12 need not, and one that does not export it tests both ways.
void HandInExcel12(bool handIn);
bool HandsInExcel12();

// The host's Excel12v: serves the installed fake (the host programs export it as MdCallBack12).
int VORBIX_STDCALL HostExcel12(int xlfn, int count, XLOPER12** args, XLOPER12* result);

// Results of the 2007+ interface that arrived marked xlbitDLLFree, and how many of them the host
// gave back through xlAutoFree12 (each right after reading it), since the last look.
struct DllFreeCounts {
    int marked;
    int freed;
};
DllFreeCounts TakeDllFreeCounts();

// Vorbix12 called as one of Excel's calculation threads calls it, with no conversion on the way:
// `args` holds the model name and the 28 inputs as XLOPER12 values. The result is copied into
// *copy (a text's characters stay the add-in's) before a result marked xlbitDLLFree is given
// back through xlAutoFree12, counted as above. False for a null result. For many calls from
// several threads at once: nothing of the host's is kept or locked per call.
bool CallVorbix12Direct(XLOPER12* const* args, XLOPER12* copy);
// Vorbix12 called with XLOPER12 arguments; its result record as it came, nothing given back.
XLOPER12* CallVorbix12Raw(XLOPER12* const* args);

// Starts the add-in afresh, as a new Excel process would: natively the cache is emptied, tracing
// switched off and the attach handling run; on Windows the library is unloaded and loaded again.
// Also prepares the model directory. False (with a reason in *why) when the add-in is missing.
bool LoadAddin(std::string* why);
void UnloadAddin();

// The folder that LoadAddin loads the add-in from from now on, with its separator ("": beside
// the test program, as ever). On Windows the add-in's file is copied there at each load; natively
// the folder stands for the add-in's, whose VORBIX.ini xlAutoOpen reads.
void PlaceAddinIn(const std::string& folder);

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
// Through the interface in use. The model name and up to 28 inputs; inputs not given arrive as
// missing arguments (a null entry is passed on as a null pointer).
XLOPER* CallVorbix(XLOPER* model, const std::vector<XLOPER*>& inputs);
XLOPER* CallVorbixSet(XLOPER* arg1, XLOPER* arg2, XLOPER* arg3, XLOPER* arg4);
XLOPER* CallVorbixm(XLOPER* model, XLOPER* arg2, XLOPER* arg3);
// Vorbixm12 with a model name of any UTF-16 characters (the others left out), for names that no
// ANSI text can carry; the result in the old form.
XLOPER* CallVorbixmWide(const std::u16string& name);
// Vorbix12 with a model name of any UTF-16 characters and direct numbers as its inputs (the
// others left out); the result in the old form.
XLOPER* CallVorbixWide(const std::u16string& name, const std::vector<double>& inputs);

// What a function with an array result gave, copied out before the host handed the result back
// through xlAutoFree12 (as Excel does once it has read it). Kept in the 2007+ form: a column of
// the big grid does not fit the old one.
struct ResultCell {
    uint32_t type = 0; // xltypeNum, xltypeStr, xltypeErr, ... (ownership bits dropped)
    double num = 0;
    int32_t err = 0;
    std::string text; // a text's characters in ANSI
};
struct ArrayResult {
    bool null = true;    // no value at all: an uncalculated cell, Excel calls again
    bool array = false;  // an array; otherwise a single value, the one cell
    bool marked = false; // arrived marked xlbitDLLFree (and was given back)
    int32_t rows = 0;
    int32_t columns = 0;
    std::vector<ResultCell> cells; // row by row
};
// VorbixRows12 and VorbixOutputs12 over values of the 2007+ interface (a null entry is passed on
// as a null pointer; inputs not given arrive as missing arguments).
ArrayResult CallVorbixRows12(XLOPER12* model, XLOPER12* rows, XLOPER12* allOutputs);
ArrayResult CallVorbixOutputs12(XLOPER12* model, const std::vector<XLOPER12*>& inputs);
// VorbixInfo12: the model's table.
ArrayResult CallVorbixInfo12(XLOPER12* model);
// Vorbix12 over values of the 2007+ interface, its result copied as one cell. Where the add-in
// has no Vorbix12 (VORBIX32), Vorbix with the same values in the old form, as Excel converts
// them for it.
ArrayResult CallVorbix12(XLOPER12* model, const std::vector<XLOPER12*>& inputs);

// The 2007+ exports themselves, for the benchmark host: no conversion and no copy; a marked
// result is the caller's to give back with GiveBack12 (xlAutoFree12), as Excel does.
XLOPER12* RawVorbix12(XLOPER12* const* args);     // model and 28 inputs
XLOPER12* RawVorbixRows12(XLOPER12* const* args); // model, rows, allOutputs
void GiveBack12(XLOPER12* result);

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
