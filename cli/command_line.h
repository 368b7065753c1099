// The arguments of one command: options apart from the positional arguments.
#pragma once

#include <cstddef>
#include <vector>

// An option a command knows, by its name without the leading "--".
struct CommandOption {
    const char* name;
    bool takesValue; // "--name VALUE" or "--name=VALUE"; otherwise a flag
};

struct CommandLine {
    std::vector<const char*> positional;
    bool help = false;
    const char* unknownOption = nullptr; // the first option that the command does not know
    const char* missingValue = nullptr;  // the first known option given without its value
    // The known options given, in order: name (without "--") and value (null for a flag).
    struct Given {
        const char* name;
        const char* value;
    };
    std::vector<Given> options;
};

// Reads the arguments after the command name. "--help" and "-h" ask for help; the options in
// `known` are taken with their values (an option that takes a value takes the next argument
// whatever it looks like, or the text after '='); other words that begin with "--" and a letter
// are unknown options; "--" makes every later argument positional. Everything else, such as
// "-1", "-.5" or a lone "-", is positional.
CommandLine ReadCommandLine(int argc, char** argv, const CommandOption* known = nullptr,
                            std::size_t knownCount = 0);

// The value of the last `name` option given (a flag gives ""), or null when it was not given.
const char* OptionValue(const CommandLine& line, const char* name);
