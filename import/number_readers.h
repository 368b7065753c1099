// The number readers: each reads one token into a static buffer of its own and converts it.
// They never report end of file: a read that finds no token converts the unchanged buffer
// again, that is the last token the same reader read, in this load or an earlier one.
#pragma once

#include <cstdint>

struct TokenStream;

// Sign and decimal digits, the rest of the token ignored; no digits give 0. Values beyond the
// int32 range saturate to INT32_MIN / INT32_MAX.
int32_t ParseLeadingInt(const char* text);

// The longest decimal prefix (sign, digits, ".", fraction, exponent with e, E, d or D),
// correctly rounded to double; no prefix gives 0.0. No hexadecimal, inf or nan. A magnitude
// beyond double gives an infinity, a tiny one zero.
double ParseLeadingReal(const char* text);

// Rounds a read real to the float it is stored as. Beyond the float range it becomes an
// infinity of its sign, exactly as the IEEE conversion on both targets does.
float ToStoredFloat(double value);

int32_t ReadInt(TokenStream* stream);
int32_t ReadLong(TokenStream* stream);
double ReadFloat(TokenStream* stream);
// ReadFloat rounded to the stored float.
float ReadStoredFloat(TokenStream* stream);
