/*
 * Reads a command's arguments and decides whether the command goes on or ends with an exit status.
 * The checks run in order, and the first that applies gives the answer.
 */
#include "cli/command_preamble.h"

#include <cstdio>

#include "cli/usage.h"

std::optional<int> OpenCommand(int argc, char** argv, const CommandArity& arity, CommandLine* line,
                               const CommandOption* known, std::size_t knownCount) {
    *line = ReadCommandLine(argc, argv, known, knownCount);
    if (line->help) {
        std::fputs(HelpText(arity.name), stdout);
        return 0;
    }
    if (line->unknownOption != nullptr)
        return UsageError(arity.name, "unknown option '%s'", line->unknownOption);
    if (line->missingValue != nullptr)
        return UsageError(arity.name, "option '%s' needs a value", line->missingValue);
    if (line->positional.size() < arity.fewest)
        return UsageError(arity.name, "%s", arity.tooFew);
    // A command with SIZE_MAX as its most cannot get here, so it may leave tooMany null.
    if (line->positional.size() > arity.most)
        return UsageError(arity.name, "%s", arity.tooMany);
    return std::nullopt;
}
