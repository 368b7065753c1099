// Texts between Excel's 16-bit characters and the bytes of the ANSI code page, the form in which
// Excel hands a text to the old interface. On Windows the system's ANSI code page converts;
// natively Windows-1252 (the ANSI code page of Western Windows installations) stands in for it.
#pragma once

#include "excel/xloper12.h"

// Writes the ANSI bytes of `count` characters into `out` (room for `room` bytes) and returns how
// many were written; -1 when a character has no ANSI form (no best-fit replacement is taken) or
// the bytes do not fit.
int WideToAnsi(const XCHAR* chars, int count, unsigned char* out, int room);

// Writes the characters of `count` ANSI bytes into `out` (room for `room` units) and returns how
// many were written; -1 when they do not fit.
int AnsiToWide(const unsigned char* bytes, int count, XCHAR* out, int room);
