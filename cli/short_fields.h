// Reading four short fields of a row at once, for the rows of `vorbix score`.
#pragma once

#include <cstdint>

// Reads the fields from .. count - 1 (count - from between 4 and 128) four at a time: group g
// is the four fields from min(from + 4g, count - 4), so the last group may overlap the one
// before it. Field k lies between the addresses bounds[k] and bounds[k + 1] (those of the
// separators around it) in the line that begins at `line`, and is read into values[k] when each
// of its group is [-]digits[.digits] of 1 to 8 bytes with at least one digit and at least 8
// bytes of the line before its end; the value is that which ReadNumberAt gives (the digits as
// an integer divided by an exact power of ten, rounded once). Returns the groups not read (bit
// g for group g), whose fields the caller reads one by one. Only on a processor with AVX2.
unsigned ReadShortFieldsAvx2(const char* line, const std::intptr_t* bounds, int from, int count,
                             double* values);
