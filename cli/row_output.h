// The lines `vorbix score` writes for its rows: lines of results, CSV, TSV or JSON lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/score_options.h"

// What every output row holds: the kept columns, the outputs, maybe the in_range field.
struct OutputShape {
    OutputFormat format = OutputFormat::kLines;
    char separator = ',';           // between the fields of csv, tsv and lines
    std::vector<std::string> names; // of every field in order: kept columns, outputs, in_range
    bool header = false;            // csv and tsv start with a line of the names
};

// One output row being written into `out`: the fields are put in the order of shape->names.
struct RowText {
    const OutputShape* shape;
    std::string* out;
    size_t field = 0; // fields put so far
};

// Starts a row ("{" for jsonl).
void BeginRow(RowText* row);
// Puts the next field: `text` as a text (a JSON string) or, with `isText` false, as a number (an
// empty one is JSON's null). In csv, tsv and lines a field is quoted when it needs to be.
void PutField(RowText* row, std::string_view text, bool isText);
// Ends the row with its line end.
void EndRow(RowText* row);

// Appends the header line of csv and tsv (nothing for the other formats).
void AppendHeaderLine(const OutputShape& shape, std::string* out);
