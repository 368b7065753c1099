// Reading four or eight short fields of a row at once, for the rows of `vorbix score`.
#pragma once

#include <cstdint>

// Reads the fields 0 .. count - 1 (count between 4 and 128) four at a time: group g is the
// four fields from min(4g, count - 4), so the last group may overlap the one before it. Field k
// lies between the addresses bounds[k] and bounds[k + 1] (those of the separators around it,
// bounds[0] one before the line) in the line [line, lineEnd), and is read into values[k] when
// each of its group is [-]digits[.digits] of 1 to 8 bytes with at least one digit; the value
// is that which ReadNumberAt gives (the digits as an integer divided by an exact power of ten,
// rounded once). Nothing outside the line is read: each field's lane is the 8 bytes that end at
// its stop, but for a first field that ends within 8 bytes of the line's start, whose lane is
// the line's first 8 bytes; a group is not read when that would still reach before the line
// (its first field ends that close to the line's start and is not the line's first, or the
// line's second field does too). Returns the groups not read (bit g for group g), whose fields
// the caller reads one by one. Only on a processor with AVX2.
unsigned ReadShortFieldsAvx2(const char* line, const char* lineEnd, const std::intptr_t* bounds,
                             int count, double* values);

// As ReadShortFieldsAvx2, eight fields at a time: group g is the eight fields from
// min(8g, count - 8), count between 8 and 256. Only where ShortFieldsAvx512Supported().
unsigned ReadShortFieldsAvx512(const char* line, const char* lineEnd, const std::intptr_t* bounds,
                               int count, double* values);

// True when the processor has the AVX-512 parts that ReadShortFieldsAvx512 uses (F, BW, DQ and
// VL) and the operating system saves their registers. The AVX-512 pass needs only F, so a
// processor with F alone reads four fields at a time.
bool ShortFieldsAvx512Supported();
