// Reading four short fields of a row at once, for the rows of `vorbix score`.
#pragma once

#include <cstdint>

// Reads the fields 0 .. count - 1 (count between 4 and 128) four at a time: group g is the
// four fields from min(4g, count - 4), so the last group may overlap the one before it. Field k
// lies between the addresses bounds[k] and bounds[k + 1] (those of the separators around it,
// bounds[0] one before the line) in the line [line, lineEnd), and is read into values[k] when
// each of its group is [-]digits[.digits] of 1 to 8 bytes with at least one digit, and the line
// has at least 8 bytes; the value is that which ReadNumberAt gives (the digits as an integer
// divided by an exact power of ten, rounded once). Returns the groups not read (bit g for group
// g), whose fields the caller reads one by one. Only on a processor with AVX2.
unsigned ReadShortFieldsAvx2(const char* line, const char* lineEnd, const std::intptr_t* bounds,
                             int count, double* values);
