// The quick ways through rows of numbers written with decimal commas or in quotes: copies of the
// line that the quick row reader can take.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Copies `line` into `out` with every ',' made a '.', so that the quick row reader can take it;
// false when the line holds a '.' or a '"' (the field-by-field reading then decides, with its
// messages). Sixteen bytes at a time.
bool CommasToPoints(std::string_view line, std::string* out);

// Copies `line` into `out` without the quotes of fields that are wholly in quotes ("1.5"); false
// when any '"' is not such a quote (one inside or after a field, a doubled one, a separator
// inside quotes, a quote never closed) or `separator` is blanks: the field-by-field reading
// then decides.
bool StripWholeFieldQuotes(std::string_view line, char separator, std::string* out);

// Copies `line` into `out` with every field that `used` does not mark (by index from 0; fields
// beyond its size too) written as "0", so that a row whose inputs are numbers among other
// columns can be read by the quick reader. False when the line holds a '"' or `separator` is
// blanks. Sixteen bytes at a time.
bool ZeroUnusedFields(std::string_view line, char separator, const std::vector<bool>& used,
                      std::string* out);
