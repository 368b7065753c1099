// What opens every command of the tool: the command line read, the help answered, and an unknown
// option or a wrong count of positional arguments refused as a usage error.
#pragma once

#include <cstddef>
#include <optional>

#include "cli/command_line.h"

// A command's name, which also picks its help text, and the count of positional arguments it
// takes, with the usage error for fewer and for more.
struct CommandArity {
    const char* name;
    std::size_t fewest;
    std::size_t most;
    const char* tooFew;
    const char* tooMany;
};

// Reads the arguments after the command's name into `line`. Returns the exit status when the
// command ends here: 0 after the help text went to stdout ("--help" wins over everything else),
// kUsageError after a usage error went to stderr. Returns nothing when the command goes on.
// `known` lists the options the command takes besides --help; an option given without its value
// is a usage error.
std::optional<int> OpenCommand(int argc, char** argv, const CommandArity& arity, CommandLine* line,
                               const CommandOption* known = nullptr, std::size_t knownCount = 0);
