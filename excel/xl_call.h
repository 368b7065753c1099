// The one road into Excel and the temporary values that carry arguments along it.
#pragma once

#include "excel/xloper.h"

// Excel4v accepts at most this many arguments in one call.
constexpr int kMaxXlCallArgs = 30;

// Calls Excel function `xlfn` with `count` further XLOPER* arguments and returns Excel's code.
// The pool of temporary values is emptied afterwards, whatever the code. A null argument (a
// temporary value that could not be made) or a count outside 0..30 makes no call into Excel:
// the result is xlretFailed (xlretInvCount for the count), and the pool is still emptied.
int XlCall(int xlfn, XLOPER* result, int count, ...);

// A temporary text value over `text`: a placeholder byte, the characters and a NUL. The
// placeholder becomes the length byte. Null when the pool is full (the text is then untouched).
XLOPER* NewStrOper(unsigned char* text);

// A temporary integer value holding the low 16 bits of `value`; null when the pool is full.
XLOPER* NewIntOper(int value);
