/*
 * Builds output rows by appending to the caller's string, which nothing here clears. A row is one
 * BeginRow, a PutField for each name in the shape, then EndRow. The running field index decides
 * where separators go and, for JSON lines, which name becomes the key. A row may also resume
 * behind a start made earlier, with the index preset to the fields already there and no second
 * BeginRow.
 */
#include "cli/row_output.h"

#include "cli/json_text.h"
#include "cli/quoted_fields.h"

void BeginRow(RowText* row) {
    if (row->shape->format == OutputFormat::kJsonl)
        row->out->push_back('{');
}

void PutField(RowText* row, std::string_view text, bool isText) {
    const OutputShape& shape = *row->shape;
    if (shape.format == OutputFormat::kJsonl) {
        if (row->field > 0)
            row->out->push_back(',');
        // The conditional yields a temporary string, which the reference keeps alive to the end of
        // the block; a field past the last name gets an empty key.
        const std::string& name =
            row->field < shape.names.size() ? shape.names[row->field] : std::string();
        AppendJsonString(name, row->out);
        row->out->push_back(':');
        if (isText)
            AppendJsonString(text, row->out);
        else if (text.empty())
            row->out->append("null");
        else
            row->out->append(text);
    } else {
        if (row->field > 0)
            row->out->push_back(shape.separator);
        // A number never needs quotes: its characters are digits, a sign, '.' and 'e'.
        if (isText)
            AppendCsvField(text, shape.separator, row->out);
        else
            row->out->append(text);
    }
    ++row->field;
}

void EndRow(RowText* row) {
    if (row->shape->format == OutputFormat::kJsonl)
        row->out->push_back('}');
    row->out->push_back('\n');
}

void AppendHeaderLine(const OutputShape& shape, std::string* out) {
    if (!shape.header)
        return;
    for (size_t k = 0; k < shape.names.size(); ++k) {
        if (k > 0)
            out->push_back(shape.separator);
        AppendCsvField(shape.names[k], shape.separator, out);
    }
    out->push_back('\n');
}
