/*
 * Splits the arguments into options, positional values and a help flag in one pass from left to
 * right, and looks option values up afterwards. Mistakes do not stop the pass: the first unknown
 * option and the first missing value are recorded for the caller to act on. The result holds
 * pointers into argv and the table of known options, so both must outlive it.
 */
#include "cli/command_line.h"

#include <cctype>
#include <cstring>

namespace {

// Only long options exist besides -h, so "-1", "-inf" or "-x" reach the command as values.
bool LooksLikeOption(const char* arg) {
    // The tests stop at the terminating null of a short argument, and a bare -- or --5 is no
    // option. The cast is needed because isalpha is undefined for negative char values.
    return arg[0] == '-' && arg[1] == '-' && std::isalpha(static_cast<unsigned char>(arg[2])) != 0;
}

// The known option that `arg` ("--name" or "--name=value") names, or null.
const CommandOption* FindOption(const char* arg, const CommandOption* known, std::size_t count,
                                const char** inlineValue) {
    const char* name = arg + 2;
    const char* equals = std::strchr(name, '=');
    const std::size_t length =
        equals != nullptr ? static_cast<std::size_t>(equals - name) : std::strlen(name);
    for (std::size_t k = 0; k < count; ++k) {
        // Comparing lengths first keeps --js from matching json.
        if (std::strlen(known[k].name) == length &&
            std::strncmp(known[k].name, name, length) == 0) {
            *inlineValue = equals != nullptr ? equals + 1 : nullptr;
            return &known[k];
        }
    }
    return nullptr;
}

} // namespace

CommandLine ReadCommandLine(int argc, char** argv, const CommandOption* known,
                            std::size_t knownCount) {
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
            const char* inlineValue = nullptr;
            const CommandOption* option = FindOption(arg, known, knownCount, &inlineValue);
            if (option == nullptr || (!option->takesValue && inlineValue != nullptr)) {
                if (line.unknownOption == nullptr)
                    line.unknownOption = arg;
            } else if (!option->takesValue) {
                line.options.push_back({option->name, ""});
            } else if (inlineValue != nullptr) {
                line.options.push_back({option->name, inlineValue});
            } else if (i + 1 < argc) {
                // The next argument is taken as the value whatever it looks like, even -- or
                // another option.
                line.options.push_back({option->name, argv[++i]});
            } else if (line.missingValue == nullptr) {
                line.missingValue = arg;
            }
        } else {
            line.positional.push_back(arg);
        }
    }
    return line;
}

const char* OptionValue(const CommandLine& line, const char* name) {
    const char* value = nullptr;
    for (const CommandLine::Given& given : line.options) {
        // No break, so the last of repeated options wins; a flag's value is an empty string, which
        // still differs from null.
        if (std::strcmp(given.name, name) == 0)
            value = given.value;
    }
    return value;
}
