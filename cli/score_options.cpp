/*
 * Turns the option values of the command line into a ScoreOptions. The table names the options the
 * command accepts, and ReadScoreOptions looks each one up by the same name, so a new option needs
 * both. Reading stops at the first bad value. ParseColumnList serves both column options and
 * checks only the form of the list; the names are matched against the header later, when the rows
 * are read.
 */
#include "cli/score_options.h"

#include <cstring>

#include "cli/line_reader.h"
#include "cli/number_parsing.h"

const CommandOption kScoreCommandOptions[] = {
    {"decimal", true}, {"columns", true}, {"keep", true},
    {"outputs", true}, {"format", true},  {"range", true},
};
// Kept beside the table because the header declares the array without a size, so other files
// cannot take its sizeof.
const std::size_t kScoreCommandOptionCount = sizeof kScoreCommandOptions / sizeof(CommandOption);

bool ParseColumnList(const std::string& text, std::vector<ColumnRef>* refs) {
    refs->clear();
    size_t start = 0;
    while (true) {
        size_t end = text.find(',', start);
        const std::string_view entry = TrimBlanks(std::string_view(text).substr(
            start, end == std::string::npos ? std::string::npos : end - start));
        if (entry.empty())
            return false;
        // Nine digits at most keep the sum below within an int (999999999 fits); a longer run of
        // digits is taken as a name.
        bool digits = entry.size() <= 9;
        for (char c : entry)
            digits = digits && c >= '0' && c <= '9';
        ColumnRef ref;
        if (digits) {
            // "12" goes 0, 1, then 1 * 10 + 2 = 12.
            ref.number = 0;
            for (char c : entry)
                ref.number = ref.number * 10 + (c - '0');
            // A line holds at most kMaxLineLength characters, so no row has a column beyond.
            if (ref.number == 0 || static_cast<size_t>(ref.number) > kMaxLineLength + 1)
                return false;
        } else {
            // Copied, since the entry is only a view into `text`, which is a temporary string for
            // the callers below.
            ref.name = std::string(entry);
        }
        refs->push_back(ref);
        if (end == std::string::npos)
            return true;
        // After the comma of "a," this is 2, the text's length, where substr still works and gives
        // an empty entry, so a trailing comma is refused.
        start = end + 1;
    }
}

// On false, `options` keeps the values read before the bad one.
bool ReadScoreOptions(const CommandLine& line, ScoreOptions* options, std::string* error) {
    *options = ScoreOptions{};
    if (const char* value = OptionValue(line, "decimal")) {
        if (std::strcmp(value, ".") != 0 && std::strcmp(value, ",") != 0) {
            *error = "--decimal takes '.' or ','";
            return false;
        }
        options->decimal = value[0];
    }
    if (const char* value = OptionValue(line, "columns")) {
        // As the whole value, "position" is a keyword, so a single column of that name can be
        // given only by its number.
        if (std::strcmp(value, "position") == 0) {
            options->columnsByPosition = true;
        } else if (!ParseColumnList(value, &options->columns)) {
            *error = "--columns takes 'position' or column names or numbers (from 1) separated "
                     "by ','";
            return false;
        }
    }
    if (const char* value = OptionValue(line, "keep")) {
        if (!ParseColumnList(value, &options->keep)) {
            *error = "--keep takes column names or numbers (from 1) separated by ','";
            return false;
        }
    }
    if (const char* value = OptionValue(line, "outputs")) {
        if (std::strcmp(value, "all") == 0) {
            options->allOutputs = true;
        } else if (std::strcmp(value, "first") != 0) {
            *error = "--outputs takes 'all' or 'first'";
            return false;
        }
    }
    // Needs keep and outputs to be read already, and --format below overrides it. For example,
    // --keep ID alone gives csv, while --range column alone stays with lines.
    options->format =
        options->keep.empty() && !options->allOutputs ? OutputFormat::kLines : OutputFormat::kCsv;
    if (const char* value = OptionValue(line, "format")) {
        static const struct {
            const char* name;
            OutputFormat format;
        } kFormats[] = {{"lines", OutputFormat::kLines},
                        {"csv", OutputFormat::kCsv},
                        {"tsv", OutputFormat::kTsv},
                        {"jsonl", OutputFormat::kJsonl}};
        bool known = false;
        for (const auto& f : kFormats) {
            if (std::strcmp(value, f.name) == 0) {
                options->format = f.format;
                known = true;
            }
        }
        if (!known) {
            *error = "--format takes lines, csv, tsv or jsonl";
            return false;
        }
        options->formatGiven = true;
    }
    if (const char* value = OptionValue(line, "range")) {
        if (std::strcmp(value, "warn") == 0) {
            options->range = RangeCheck::kWarn;
        } else if (std::strcmp(value, "column") == 0) {
            options->range = RangeCheck::kColumn;
        } else if (std::strcmp(value, "off") == 0) {
            options->range = RangeCheck::kOff;
        } else {
            *error = "--range takes warn, column or off";
            return false;
        }
    }
    return true;
}
