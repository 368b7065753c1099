// Writing a network and its data matrix as an ENN file that LoadNet reads back to the same
// arrays: every weight, count, option, scaling, name, title and stored pattern with its bits.
#pragma once

#include <string>

class CNeural;
struct ColumnDesc;

// The ENN text of a network record as LoadNet leaves it (parameter block, network arrays, data
// matrix with its descriptors and pattern rows). Reals are written in their shortest form that
// reads back as the same float; infinities as 1e39 and -1e39, which read back as them.
// Patterns, held in network units, are written as data-unit values that the load scales back
// to the same bits. False, with the reason in *error and *text untouched, when the record holds
// something the format cannot carry: a NaN weight, an empty name or title, a name with a blank
// or control byte, or a pattern value that no data-unit value scales to.
bool FormatEnn(const CNeural& net, std::string* text, std::string* error);

// FormatEnn into the file at path (created or replaced). Nothing is written when the record
// cannot be formatted. False, with the reason in *error, when formatting or writing fails.
bool WriteEnnFile(const CNeural& net, const char* path, std::string* error);

// The shortest text of value that the import's number reader turns back into the same float:
// "1e39" and "-1e39" for the infinities. False for a NaN, which no text reads back as.
bool FormatStoredFloat(float value, std::string* text);

// A data-unit value that the import scales through col to exactly the stored pattern value
// (network units), so that a pattern can be written, or shown, in data units without changing
// its bits. False when no float does.
bool PatternDataValue(const ColumnDesc& col, float stored, float* data);
