// The quick reading of a row of `vorbix score` against the field-by-field reading: the first byte
// is the separator (or picks one), the rest is the line, held in a buffer of exactly its size so
// that a read past either end is reported. On every vector path the machine has (eight fields at a
// time with AVX-512, four with AVX2, one by one with SSE2) the quick reader may refuse a row, but
// when it takes one, the fields must take it as well and give the same values with the same bits.
// Any difference traps, so this checks the values, not only the absence of crashes.
// The same line also goes through the quoted reader (SplitQuotedFields and ReadFieldNumber): on a
// line without quotes it must take exactly the rows the plain reading takes, with the same bits;
// every field of such a row put in quotes must still read the same; and the quick ways through
// quoted fields, decimal commas and columns by name (quick_lines.h) may refuse a row, but what
// they take the quoted reader must take, with the same bits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/quick_lines.h"
#include "cli/quoted_fields.h"
#include "cli/row_splitting.h"
#include "model/packed/vector_path.h"
#include "tests/cli/field_by_field_row.h"

namespace {

[[noreturn]] void Fail(const char* what, VectorPath path, std::string_view line, char separator) {
    std::fprintf(stderr, "fuzz_rows: %s on %s, separator 0x%02x, line \"%.*s\"\n", what,
                 VectorPathName(path), static_cast<unsigned char>(separator),
                 static_cast<int>(line.size()), line.data());
    std::abort();
}

// The quoted reader: every field a number (with `decimal` as the decimal point) into `values`.
// `used` (when given) names the fields that must be numbers; the others give 0.
bool QuotedReaderRow(std::string_view line, char separator, char decimal,
                     std::vector<double>* values, const std::vector<bool>* used = nullptr) {
    std::vector<std::string_view> fields;
    std::string unquoted;
    if (!SplitQuotedFields(line, separator, &fields, &unquoted))
        return false;
    values->assign(fields.size(), 0.0);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (used != nullptr && (i >= used->size() || !(*used)[i]))
            continue;
        if (ReadFieldNumber(fields[i], decimal, &(*values)[i]) != FieldReading::kNumber)
            return false;
    }
    return !fields.empty();
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The checks of the quoted reader and the quick ways around it on one line.
void CheckQuotedReader(std::string_view line, char separator, bool fieldsTook,
                       const std::vector<double>& fields, VectorPath path) {
    std::vector<double> quoted;
    const bool hasQuote = line.find('"') != std::string_view::npos;
    const bool quotedTook = QuotedReaderRow(line, separator, '.', &quoted);
    if (!hasQuote && quotedTook != fieldsTook)
        Fail("the quoted reader and the plain reading differ", path, line, separator);
    if (!hasQuote && fieldsTook && !SameBits(quoted, fields))
        Fail("the quoted reader gives other bits", path, line, separator);

    std::string copy;
    std::vector<double> quick = {-1.0};
    if (fieldsTook && !hasQuote) {
        // Every field of the row in quotes.
        std::vector<std::string_view> parts;
        SplitFields(line, separator, &parts);
        std::string inQuotes;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i > 0)
                inQuotes += separator;
            inQuotes += "\"" + std::string(parts[i]) + "\"";
        }
        if (!QuotedReaderRow(inQuotes, separator, '.', &quoted) || !SameBits(quoted, fields))
            Fail("fields in quotes read otherwise", path, inQuotes, separator);
        if (StripWholeFieldQuotes(inQuotes, separator, &copy) &&
            ParseNumericRow(copy, separator, &quick) && !SameBits(quick, fields))
            Fail("the quick way through quotes gives other bits", path, inQuotes, separator);
    }
    if (StripWholeFieldQuotes(line, separator, &copy) && ParseNumericRow(copy, separator, &quick) &&
        (!quotedTook || !SameBits(quick, quoted)))
        Fail("the quick way through quotes takes what the quoted reader does not", path, line,
             separator);
    if (separator != ',' && CommasToPoints(line, &copy) &&
        ParseNumericRow(copy, separator, &quick) &&
        (!QuotedReaderRow(line, separator, ',', &quoted) || !SameBits(quick, quoted)))
        Fail("the quick way through decimal commas takes what the quoted reader does not", path,
             line, separator);
    // Every other field an input, as columns by name take them.
    const std::vector<bool> used = {true, false, true, false, true, false, true, false};
    if (ZeroUnusedFields(line, separator, used, &copy) &&
        ParseNumericRow(copy, separator, &quick)) {
        if (!QuotedReaderRow(line, separator, '.', &quoted, &used) || quick.size() != quoted.size())
            Fail("the quick way by name takes what the quoted reader does not", path, line,
                 separator);
        for (size_t i = 0; i < quick.size(); ++i) {
            const bool input = i < used.size() && used[i];
            if (std::memcmp(&quick[i], input ? &quoted[i] : &quick[i], sizeof(double)) != 0 ||
                (!input && quick[i] != 0.0))
                Fail("the quick way by name gives other bits", path, line, separator);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // A separator byte stands for itself (readable seeds); any other byte picks one.
    static const char kSeparators[] = {',', ';', '\t', ' '};
    const char first = static_cast<char>(data[0]);
    const char separator = std::memchr(kSeparators, first, sizeof kSeparators) != nullptr
                               ? first
                               : kSeparators[data[0] % 4];
    const size_t length = size - 1;
    // A heap block of exactly the line's bytes: the sanitizer reports any byte read around it.
    std::unique_ptr<char[]> bytes(new char[length > 0 ? length : 1]);
    if (length > 0)
        std::memcpy(bytes.get(), data + 1, length);
    const std::string_view line(bytes.get(), length);

    std::vector<double> fields;
    const bool fieldsTook = FieldByFieldRow(line, separator, &fields);
    static const std::vector<VectorPath> paths = SupportedVectorPaths();
    const VectorPath active = ActiveVectorPath();
    for (VectorPath path : paths) {
        if (!ForceVectorPath(path))
            std::abort();
        CheckQuotedReader(line, separator, fieldsTook, fields, path);
        std::vector<double> quick = {-1.0, -2.0}; // left over from an earlier row
        if (!ParseNumericRow(line, separator, &quick))
            continue;
        if (!fieldsTook)
            Fail("the quick reader takes a row the fields refuse", path, line, separator);
        if (quick.size() != fields.size())
            Fail("the quick reader counts other fields", path, line, separator);
        if (std::memcmp(quick.data(), fields.data(), quick.size() * sizeof(double)) != 0)
            Fail("the quick reader gives other bits", path, line, separator);
    }
    ForceVectorPath(active);
    return 0;
}
