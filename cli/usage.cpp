/*
 * Keeps the command-line tool's help texts as constant strings and formats its usage errors.
 * HelpText maps a command name to one of the texts and leaves the printing to its caller, while
 * UsageError writes straight to standard error and hands back the exit status. The two share no
 * state and can be called in any order. The texts state exit statuses, defaults and limits as
 * plain words that nothing here ties to the code behind them, so a change of behaviour has to be
 * carried into them by hand.
 */
#include "cli/usage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Doubles as the answer for names without a text of their own, "version" among them. The statuses
// listed here are repeated in the commands' own texts, so both places change together.
const char kToolHelp[] =
    "Usage: vorbix COMMAND [ARGUMENTS]\n"
    "Evaluates neural networks stored in ENN model files, as the VORBIX32 add-in does.\n"
    "\n"
    "Commands:\n"
    "  eval MODEL.enn [X ...]   evaluate the network on the numbers X and print the result\n"
    "  score MODEL.enn [ROWS]   evaluate every row of a CSV file (or standard input)\n"
    "  info MODEL.enn           show the network's layers, options, titles and columns\n"
    "  check MODEL.enn          error of the network on its stored training and test patterns\n"
    "  version                  the version of vorbix (also --version)\n"
    "\n"
    "'vorbix COMMAND --help' describes one command.\n"
    "Exit status: 0 success, 1 a result text or an error, 2 a usage error, 3 (check) the file\n"
    "holds fewer patterns than it declares.\n"
    "The trace log is written only when VORBIX_LOG names a file.\n";

// The "%.9g" in this text is meant to be read by the user: print the text as data (fputs, or
// through "%s"), since as a printf format it would ask for an argument that is not there. The same
// holds for the score text.
const char kEvalHelp[] =
    "Usage: vorbix eval MODEL.enn [X ...]\n"
    "Loads MODEL.enn and passes the numbers X, in order, as a worksheet formula passes its\n"
    "number arguments. Prints one line: the network's first output in data units (%.9g), or\n"
    "a result text:\n"
    "  ErrPI   the count of numbers differs from the network's input count\n"
    "  ErrNF   the file does not load (the reason goes to standard error)\n"
    "  #NUM!   the result is not a finite number\n"
    "Numbers are read in the C locale (1.5, -2e-3); inf, nan and trailing characters are\n"
    "usage errors.\n"
    "Exit status: 0 a number, 1 a result text, 2 a usage error.\n";

// The limit of 10 reasons of each kind and the exit statuses restate the contract of ScoreRows and
// ScoreExitStatus in cli/score_rows.h. Status 2 stands for two cases here, a usage error and
// columns that could not be matched.
const char kScoreHelp[] =
    "Usage: vorbix score MODEL.enn [ROWS]\n"
    "       [--columns NAMES|position] [--keep COLUMNS] [--outputs all]\n"
    "       [--format lines|csv|tsv|jsonl] [--decimal .|,] [--range warn|column|off]\n"
    "Evaluates every row of ROWS (standard input when ROWS is '-' or absent) and writes one\n"
    "output row per input row; a blank line gives an empty row.\n"
    "Fields are separated by ';', a tab, ',' or blanks: the first that the first line holds,\n"
    "in that order. A field in double quotes may hold the separator, line ends and \"\" for a\n"
    "quote. Numbers are read in the C locale; with ';' between the fields and a first row that\n"
    "has a ',' but no '.', ',' is read as the decimal point (said on standard error).\n"
    "Thousands separators are not read.\n"
    "A first line without any number is a header. When its names include every input's name\n"
    "(as 'vorbix info' shows them; exact, else ignoring case and blanks around), each input\n"
    "is taken from its column and other columns are ignored; when it names only some, the\n"
    "command stops with status 2; otherwise the fields are the inputs in order.\n"
    "Options:\n"
    "  --columns NAME,...   the inputs' columns (names or numbers from 1), in input order;\n"
    "                       'position' reads the fields in order whatever the header says\n"
    "  --keep COL,...       copy these columns (names or numbers) in front of the results\n"
    "  --outputs all        every output of the network (default: the first)\n"
    "  --format FORMAT      lines: one result per line (%.9g), the default without --keep\n"
    "                       and --outputs all; csv (the input's separator) and tsv: a header\n"
    "                       line of names, then the rows; jsonl: one JSON object per row\n"
    "  --decimal . | ,      the decimal point ('.' by default, see above)\n"
    "  --range warn         count rows with an input outside its training range (default)\n"
    "  --range column       also add the field in_range (1 or 0) after the results\n"
    "  --range off          no training-range check\n"
    "A row that gives no number prints a result text (ErrPI: wrong count of fields, #VALUE!:\n"
    "a field that is no number, #NUM!: no finite result) and its reason on standard error,\n"
    "at most 10 of each kind, then a summary line.\n"
    "A progress bar is shown on standard error when it is a terminal and ROWS is a file.\n"
    "Exit status: 0 every row gave a number, 1 otherwise, 2 a usage error or columns that do\n"
    "not match the model's inputs.\n";

const char kInfoHelp[] =
    "Usage: vorbix info MODEL.enn\n"
    "       [--json]\n"
    "Shows the layer sizes, the options in words, the titles, every input and output column\n"
    "with its names, scale and offset, and for each pattern set how many patterns the file\n"
    "declares and how many it holds. Each column also shows its training range: the smallest\n"
    "and largest value of its stored training patterns, in data units ('-' without any).\n"
    "--json writes the same facts as one JSON object.\n"
    "Exit status: 0 shown, 1 the file does not load, 2 a usage error.\n";

// Status 3 is particular to this command: the check did run, but on fewer patterns than the file
// declares.
const char kCheckHelp[] =
    "Usage: vorbix check MODEL.enn\n"
    "       [--json]\n"
    "Runs the training and test patterns stored in the file through the network and prints,\n"
    "per pattern set and output, the root mean square error and the largest absolute error,\n"
    "in network units and in data units (network units divided by the column's scale).\n"
    "First it says how many of the declared patterns the file holds, one line per set\n"
    "('100 of 200 training patterns present'); only the patterns present are checked, and a\n"
    "set without patterns shows '-' and 0. R2 is the coefficient of determination of the\n"
    "output over the set ('-' when the targets do not vary).\n"
    "--json writes the same facts as one JSON object.\n"
    "Exit status: 0 checked, 1 the file does not load or its data matrix does not describe\n"
    "the network's inputs and outputs, 2 a usage error, 3 checked, but the file holds fewer\n"
    "patterns than it declares (a message on standard error names the set).\n";

} // namespace

// The result is never null and points to static storage, so it stays valid for the whole run and
// must not be freed. Names are compared exactly: "eval" finds its text, "Eval" gets the tool's.
const char* HelpText(const char* command) {
    // Tested first because strcmp must not be given a null pointer.
    if (command == nullptr)
        return kToolHelp;
    if (std::strcmp(command, "eval") == 0)
        return kEvalHelp;
    if (std::strcmp(command, "score") == 0)
        return kScoreHelp;
    if (std::strcmp(command, "info") == 0)
        return kInfoHelp;
    if (std::strcmp(command, "check") == 0)
        return kCheckHelp;
    // An unknown name is not reported as such: the caller gets the same pointer as for null and
    // has to detect a wrong command itself.
    return kToolHelp;
}

// The message takes no line end of its own, as one is added after it. Text from the user belongs
// in the arguments, not in the format, where a '%' in it would be taken for a conversion. For
// example, command "eval" with format "bad number '%s'" and argument "x" prints "vorbix eval: bad
// number 'x'" and, on the next line, "Try 'vorbix eval --help'."
int UsageError(const char* command, const char* format, ...) {
    // The blank goes out only together with a name, so a null command gives "vorbix: " and not
    // "vorbix : ".
    std::fputs(command != nullptr ? "vorbix " : "vorbix", stderr);
    if (command != nullptr)
        std::fputs(command, stderr);
    std::fputs(": ", stderr);
    va_list args;
    va_start(args, format);
    // This call uses up args; printing the message a second time would need a fresh va_start or a
    // va_copy made beforehand.
    std::vfprintf(stderr, format, args);
    va_end(args);
    // The leading line end closes the message. The blank and the name are either both filled or
    // both empty, so a null command gives 'vorbix --help' with a single blank.
    std::fprintf(stderr, "\nTry 'vorbix%s%s --help'.\n", command != nullptr ? " " : "",
                 command != nullptr ? command : "");
    return kUsageError;
}
