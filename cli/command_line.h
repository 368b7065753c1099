// The arguments of one command: options apart from the positional arguments.
#pragma once

#include <vector>

struct CommandLine {
    std::vector<const char*> positional;
    bool help = false;
    const char* unknownOption = nullptr; // the first option that no command knows
};

// Reads the arguments after the command name. "--help" and "-h" ask for help; other words
// that begin with "--" and a letter are unknown options; "--" makes every later argument
// positional. Everything else, such as "-1", "-.5" or a lone "-", is positional.
CommandLine ReadCommandLine(int argc, char** argv);
