// The road into Excel of the 2007+ interface: Excel12v, found in the host program, and the
// temporary values that carry arguments along it. Calculation threads call into Excel at the same
// time, so every thread has a pool of temporary values of its own.
#pragma once

#include "excel/xloper12.h"

// Excel's entry of the 2007+ interface: function, argument count, argument array, result.
using Excel12Proc = int(VORBIX_STDCALL*)(int xlfn, int count, XLOPER12** args, XLOPER12* result);

extern "C" {
// Lets a host hand its entry in (null takes it back). Exported by the 64-bit add-in.
void VORBIX_STDCALL SetExcel12EntryPt(Excel12Proc entry);
}

// The entry in use: the one handed in, else (on Windows) the export MdCallBack12 of the host
// program, which Excel 2007 and later provide; null when there is neither.
Excel12Proc FindExcel12EntryPt();

// Forgets the entry (library attach: a fresh process has none yet).
void ForgetExcel12EntryPt();

// Bytes of each thread's pool: the values of a call and the 16-bit characters of its texts.
constexpr int kOperPool12Bytes = 4096;

// Calls Excel function `xlfn` through Excel12v with `count` further XLOPER12* arguments and
// returns Excel's code. The calling thread's pool is emptied afterwards, whatever the code. A null
// argument (a temporary value that could not be made), a count outside 0..255 or no entry makes
// no call: xlretFailed (xlretInvCount for the count).
int XlCall12(int xlfn, XLOPER12* result, int count, ...);

// A temporary text value made from `text` (a placeholder byte, ANSI characters, a NUL): the
// placeholder becomes the length byte, as for the old interface, and the characters are copied
// into the pool as 16-bit characters. Null when the pool is full.
XLOPER12* NewStrOper12(unsigned char* text);

// A temporary integer value; null when the pool is full.
XLOPER12* NewIntOper12(int value);

// How many bytes the calling thread's pool has handed out since it was last emptied.
int OperPool12Offset();

// The calling thread's missing value (rewritten on every use), for a null argument pointer.
XLOPER12* MissingArg12();

inline XLOPER12* OrMissing12(XLOPER12* arg) {
    return arg != nullptr ? arg : MissingArg12();
}
