// Splitting one record of a CSV file whose fields may be in double quotes (RFC 4180).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits `record` at `separator` (' ' for runs of blanks) into `fields`. A field whose first
// non-blank character is '"' is quoted: it runs to the next '"' that is not doubled, may hold
// the separator and line ends, and "" stands for one '"'; the quotes and blanks around them are
// removed. A quoted field with other text behind its closing quote is kept as written, quotes
// and all, so that it reads as no number. Unquoted fields lose their surrounding blanks, as
// SplitFields does; a '"' inside them is an ordinary character. Views point into `record` or,
// for fields with "", into `unquoted`, and stay valid while both do. Returns false when the
// record ends inside a quoted field (its line end belongs to the field, and the record goes on
// on the next line); the fields are then incomplete.
bool SplitQuotedFields(std::string_view record, char separator,
                       std::vector<std::string_view>* fields, std::string* unquoted);

// The first `count` fields of a record without any '"' (fewer when it has fewer), split as
// SplitQuotedFields splits them; for a separator other than blanks.
void SplitLeadingUnquotedFields(std::string_view record, char separator, size_t count,
                                std::vector<std::string_view>* fields);

// How a field reads as a number.
enum class FieldReading {
    kNumber,
    kEmpty,
    kNotNumber,
    kThousands, // digit groups of three behind a ',' (or a '.' with decimal commas)
};

// Reads a field (quotes already removed) as ParseNumber does, with `decimal` ('.' or ',') as the
// decimal point: with ',' the field is read with ',' in place of '.', and a '.' makes it no
// number. Thousands separators are never taken: "1,242.4" (or "1.242,4" with decimal commas)
// is kThousands.
FieldReading ReadFieldNumber(std::string_view field, char decimal, double* value);

// Writes `field` to `out` as a CSV field: as it is, or in double quotes (with '"' doubled) when
// it holds `separator`, a '"', a CR or an LF.
void AppendCsvField(std::string_view field, char separator, std::string* out);
