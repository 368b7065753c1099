// The plain reading of a row of `vorbix score`, the reference for its quick row reader: the line
// split into fields, each read as a whole number text. True when there is at least one field and
// every field is a number.
#pragma once

#include <string_view>
#include <vector>

#include "cli/number_parsing.h"
#include "cli/row_splitting.h"

inline bool FieldByFieldRow(std::string_view line, char separator, std::vector<double>* values) {
    std::vector<std::string_view> fields;
    SplitFields(line, separator, &fields);
    values->assign(fields.size(), 0.0);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!ParseNumber(fields[i], &(*values)[i]))
            return false;
    }
    return !fields.empty();
}
