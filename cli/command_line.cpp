#include "cli/command_line.h"

#include <cctype>
#include <cstring>

namespace {

// Only long options exist besides -h, so "-1", "-inf" or "-x" reach the command as values.
bool LooksLikeOption(const char* arg) {
    return arg[0] == '-' && arg[1] == '-' && std::isalpha(static_cast<unsigned char>(arg[2])) != 0;
}

} // namespace

CommandLine ReadCommandLine(int argc, char** argv) {
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (!optionsEnded && std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded &&
                   (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
            line.help = true;
        } else if (!optionsEnded && LooksLikeOption(arg)) {
            if (line.unknownOption == nullptr)
                line.unknownOption = arg;
        } else {
            line.positional.push_back(arg);
        }
    }
    return line;
}
