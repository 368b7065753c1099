// vorbix: the command-line tool. Picks the command; each command lives in its own file.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "cli/commands.h"
#include "cli/usage.h"
#include "vorbix_version.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// On Windows the standard streams would turn every "\n" into "\r\n" and stop reading at a
// Ctrl+Z: the tool reads and writes the same bytes as on Linux.
void UseBinaryStreams() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

int Dispatch(int argc, char** argv) {
    if (argc < 2)
        return UsageError(nullptr, "missing COMMAND");
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
        std::strcmp(command, "help") == 0) {
        std::fputs(HelpText(nullptr), stdout);
        return 0;
    }
    if (std::strcmp(command, "--version") == 0 || std::strcmp(command, "version") == 0) {
        std::printf("vorbix %s\n", VORBIX_VERSION);
        return 0;
    }
    int rest = argc - 2;
    char** args = argv + 2;
    if (std::strcmp(command, "eval") == 0)
        return RunEvalCommand(rest, args);
    if (std::strcmp(command, "score") == 0)
        return RunScoreCommand(rest, args);
    if (std::strcmp(command, "info") == 0)
        return RunInfoCommand(rest, args);
    if (std::strcmp(command, "check") == 0)
        return RunCheckCommand(rest, args);
    return UsageError(nullptr, "unknown command '%s'", command);
}

} // namespace

int main(int argc, char** argv) {
    UseBinaryStreams();
    // Nothing may end the tool with an uncaught exception; memory shortage is a plain error.
    try {
        int status = Dispatch(argc, argv);
        if (std::fflush(stdout) != 0) {
            std::fputs("vorbix: error writing to standard output\n", stderr);
            return 1;
        }
        return status;
    } catch (const std::bad_alloc&) {
        std::fputs("vorbix: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorbix: %s\n", e.what());
    }
    return 1;
}
