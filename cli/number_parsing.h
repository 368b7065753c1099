// Reading one number from a command-line argument or a CSV field.
#pragma once

#include <string_view>

// Parses the whole of `text` as a finite decimal number, as C's strtod does in the "C" locale
// but without its leniencies: blanks around the number are allowed, anything else after it is
// not, nor are "inf", "nan", hexadecimal, or values beyond the range of a double.
bool ParseNumber(std::string_view text, double* value);

// Reads the number that starts at `begin` (no blanks before it) by the rules of ParseNumber
// and returns where it ends, or null when no finite number starts there.
const char* ReadNumberAt(const char* begin, const char* end, double* value);

// Reads the field [begin, end) of a row, which lies within the line [lineBegin, lineEnd), as
// ParseNumber reads it, except that only spaces (not tabs) may stand around the number. The
// line around the field lets a short field be read eight bytes at a time.
bool ParseRowField(const char* lineBegin, const char* begin, const char* end, const char* lineEnd,
                   double* value);

// Strips blanks (spaces and tabs) from both ends.
std::string_view TrimBlanks(std::string_view text);
