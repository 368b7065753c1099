// Reading four short fields of a row at once, for the rows of `vorbix score`.
#pragma once

// Reads the four fields [starts[k], stops[k]) into values[k] when each is [-]digits[.digits] of
// 1 to 8 bytes with at least one digit and at least 8 bytes of the line before its stop (so
// that the 8 bytes before a stop can be read). The values are those that ReadNumberAt gives
// (the digits as an integer divided by an exact power of ten, rounded once). False, writing
// nothing, when any field is of another form: the caller then reads them one by one. Only on
// a processor with AVX2.
bool ReadFourShortFieldsAvx2(const char* const* starts, const char* const* stops, double* values);
