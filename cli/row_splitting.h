// Splitting one line of a CSV-like file into fields.
#pragma once

#include <string_view>
#include <vector>

// The separator of a file, chosen once from its first non-blank line: ';' if the line has
// one, else tab, else ',', else runs of blanks (returned as ' '). Semicolon goes first so that
// a file written with decimal commas ("1,5;2") fails visibly instead of being split on them.
char DetectSeparator(std::string_view line);

// Splits `line` at `separator` into `fields`, each with its surrounding blanks removed. With
// ' ' the fields are the blank-free runs (never empty); otherwise two separators in a row give
// an empty field. A line without any non-blank character gives no fields.
void SplitFields(std::string_view line, char separator, std::vector<std::string_view>* fields);

// True when the line holds nothing but blanks.
bool IsBlankLine(std::string_view line);

// The quick way through a row of numbers: true when every field is a number, which are then in
// `values`. False for anything unusual (a bad or empty field, tabs around a field); SplitFields
// and ParseNumber then decide, so this never accepts what they would refuse.
bool ParseNumericRow(std::string_view line, char separator, std::vector<double>* values);
