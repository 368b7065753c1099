#include "cli/usage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char kToolHelp[] =
    "Usage: vorbix COMMAND [ARGUMENTS]\n"
    "Evaluates neural networks stored in ENN model files, as the VORBIX32 add-in does.\n"
    "\n"
    "Commands:\n"
    "  eval MODEL.enn [X ...]   evaluate the network on the numbers X and print the result\n"
    "  score MODEL.enn [ROWS]   evaluate every row of a CSV file (or standard input)\n"
    "  info MODEL.enn           show the network's layers, options, titles and columns\n"
    "  check MODEL.enn          error of the network on its stored training and test patterns\n"
    "\n"
    "'vorbix COMMAND --help' describes one command.\n"
    "Exit status: 0 success, 1 a result text or an error, 2 a usage error, 3 (check) the file\n"
    "holds fewer patterns than it declares.\n"
    "The trace log is written only when VORBIX_LOG names a file.\n";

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

const char kScoreHelp[] =
    "Usage: vorbix score MODEL.enn [ROWS]\n"
    "Evaluates every row of ROWS (standard input when ROWS is '-' or absent) and prints one\n"
    "line per row, as 'vorbix eval' prints it for the row's numbers.\n"
    "Fields are separated by ';', a tab, ',' or blanks: the first that the first line holds,\n"
    "in that order. A first line without any number is a header and is skipped; blank lines\n"
    "are skipped. A row with a field that is not a number prints #VALUE! and a message with\n"
    "its line number on standard error, and scoring goes on.\n"
    "A progress bar is shown on standard error when it is a terminal and ROWS is a file.\n"
    "Exit status: 0 every row gave a number, 1 otherwise, 2 a usage error.\n";

const char kInfoHelp[] =
    "Usage: vorbix info MODEL.enn\n"
    "Shows the layer sizes, the options in words, the titles, every input and output column\n"
    "with its names, scale and offset, and for each pattern set how many patterns the file\n"
    "declares and how many it holds.\n"
    "Exit status: 0 shown, 1 the file does not load, 2 a usage error.\n";

const char kCheckHelp[] =
    "Usage: vorbix check MODEL.enn\n"
    "Runs the training and test patterns stored in the file through the network and prints,\n"
    "per pattern set and output, the root mean square error and the largest absolute error,\n"
    "in network units and in data units (network units divided by the column's scale).\n"
    "First it says how many of the declared patterns the file holds, one line per set\n"
    "('100 of 200 training patterns present'); only the patterns present are checked, and a\n"
    "set without patterns shows '-' and 0.\n"
    "Exit status: 0 checked, 1 the file does not load or its data matrix does not describe\n"
    "the network's inputs and outputs, 2 a usage error, 3 checked, but the file holds fewer\n"
    "patterns than it declares (a message on standard error names the set).\n";

} // namespace

const char* HelpText(const char* command) {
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
    return kToolHelp;
}

int UsageError(const char* command, const char* format, ...) {
    std::fputs(command != nullptr ? "vorbix " : "vorbix", stderr);
    if (command != nullptr)
        std::fputs(command, stderr);
    std::fputs(": ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\nTry 'vorbix%s%s --help'.\n", command != nullptr ? " " : "",
                 command != nullptr ? command : "");
    return kUsageError;
}
