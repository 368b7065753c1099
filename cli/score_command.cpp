// vorbix score MODEL.enn [ROWS] [OPTIONS]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/command_preamble.h"
#include "cli/commands.h"
#include "cli/model_loading.h"
#include "cli/progress_bar.h"
#include "cli/score_options.h"
#include "cli/score_rows.h"
#include "cli/usage.h"
#include "model/neural.h"

namespace {

// Closes the rows file on each way out of the command. unique_ptr skips its deleter for a null
// pointer, so reading standard input closes nothing here.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Size of a regular file, 0 when it has none (pipe, device).
long long RegularFileSize(std::FILE* file) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<long long>(info.st_size);
}

} // namespace

int RunScoreCommand(int argc, char** argv) {
    static const CommandArity kArity = {"score", 1, 2, "missing MODEL.enn",
                                        "more than one ROWS file given"};
    CommandLine line;
    // A value here is the exit status of a command that is already done; only without one does the
    // run go on.
    if (std::optional<int> done =
            OpenCommand(argc, argv, kArity, &line, kScoreCommandOptions, kScoreCommandOptionCount))
        return *done;
    ScoreOptions options;
    std::string optionError;
    if (!ReadScoreOptions(line, &options, &optionError))
        return UsageError("score", "%s", optionError.c_str());

    // The first positional is the model, the second the rows; leaving the rows out means the same
    // as giving "-".
    const char* rowsPath = line.positional.size() == 2 ? line.positional[1] : "-";
    bool fromStdin = std::strcmp(rowsPath, "-") == 0;
    std::unique_ptr<std::FILE, FileCloser> rowsFile;
    if (!fromStdin) {
        rowsFile.reset(std::fopen(rowsPath, "rb"));
        if (!rowsFile) {
            std::fprintf(stderr, "vorbix: cannot open %s: %s\n", rowsPath, std::strerror(errno));
            return 1;
        }
    }
    std::FILE* rows = fromStdin ? stdin : rowsFile.get();
    // On POSIX systems fopen can open a directory for reading and the failure shows only at the
    // first read, so it is refused here, before the model is loaded. Standard input redirected
    // from a directory is caught too.
    struct stat rowsInfo {};
    if (fstat(fileno(rows), &rowsInfo) == 0 && S_ISDIR(rowsInfo.st_mode)) {
        std::fprintf(stderr, "vorbix: cannot read %s: it is a directory\n", rowsPath);
        return 1;
    }

    std::unique_ptr<CNeural> net = LoadModel(line.positional[0], ModelFailure::kNotFoundResult);
    if (!net)
        return 1;

    ProgressBar bar;
    bool showBar = !fromStdin && isatty(fileno(stderr)) == 1;
    if (showBar) {
        bar.terminal = stderr;
        bar.totalBytes = RegularFileSize(rows);
    }
    // Large blocks for files and pipes; a terminal keeps its line by line answers.
    static char outputBuffer[1 << 16];
    // setvbuf must run before anything is written to stdout. The buffer is static because stdout
    // is still flushed at exit, after this function has returned.
    if (isatty(fileno(stdout)) != 1)
        std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    ScoreTally tally = ScoreRows(net.get(), rows, fromStdin ? "standard input" : rowsPath, stdout,
                                 stderr, showBar ? &bar : nullptr, options);
    if (tally.writeError)
        std::fputs("vorbix: error writing the results\n", stderr);
    // 2 when the columns were refused, 1 when a row gave no number or reading or writing failed,
    // else 0.
    return ScoreExitStatus(tally);
}
