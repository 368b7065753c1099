// The options of `vorbix score`, read from its command line.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

enum class OutputFormat { kLines, kCsv, kTsv, kJsonl };
enum class RangeCheck { kWarn, kColumn, kOff };

// A column named on the command line: by its header name, or by its 1-based number.
struct ColumnRef {
    std::string name; // empty when given by number
    int number = 0;   // 1-based; 0 when given by name
};

struct ScoreOptions {
    char decimal = 0;               // '.' or ',' as given; 0: ',' when the file looks so, else '.'
    bool columnsByPosition = false; // --columns position
    std::vector<ColumnRef> columns; // --columns: the inputs' columns in the model's input order
    std::vector<ColumnRef> keep;    // --keep: columns copied in front of the results
    bool allOutputs = false;        // --outputs all
    bool formatGiven = false;
    OutputFormat format = OutputFormat::kLines; // when not given: lines, or csv with the above
    RangeCheck range = RangeCheck::kWarn;
};

// The options `vorbix score` takes, for ReadCommandLine.
extern const CommandOption kScoreCommandOptions[];
extern const std::size_t kScoreCommandOptionCount;

// Reads the options of `line` into `options`; false with the reason in `error` (a usage error)
// when a value is not one the option takes.
bool ReadScoreOptions(const CommandLine& line, ScoreOptions* options, std::string* error);

// Reads "NAME,NAME,3" into refs: entries of digits only are 1-based numbers, others names
// without their surrounding blanks. False for an empty entry, the number 0, or a number beyond
// the columns a line can hold.
bool ParseColumnList(const std::string& text, std::vector<ColumnRef>* refs);
