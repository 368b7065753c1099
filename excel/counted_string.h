// Comparison of counted strings (a length byte, then the characters).
#pragma once

// 0 when the two counted strings are equal ignoring the case of the letters A to Z, else 1.
// Only ASCII letters fold, as tolower does in the "C" locale, whatever locale the host set.
int PStrEqualNoCase(const unsigned char* a, const unsigned char* b);
