// Help, usage errors and the trace log of the tool.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "tests/support/temp_files.h"
#include "vorbix_runner.h"

namespace {

TEST(CliHelp, HelpOnTheToolAndEachCommand) {
    struct Case {
        std::vector<std::string> args;
        const char* start;
    };
    const Case cases[] = {
        {{"--help"}, "Usage: vorbix COMMAND"},
        {{"-h"}, "Usage: vorbix COMMAND"},
        {{"help"}, "Usage: vorbix COMMAND"},
        {{"eval", "--help"}, "Usage: vorbix eval MODEL.enn [X ...]\n"},
        {{"eval", "model.enn", "1", "-h"}, "Usage: vorbix eval "},
        {{"score", "--help"}, "Usage: vorbix score MODEL.enn [ROWS]\n"},
        {{"info", "--help"}, "Usage: vorbix info MODEL.enn\n"},
        {{"check", "--help"}, "Usage: vorbix check MODEL.enn\n"},
        // Help comes first, before an unknown option and a wrong count of arguments.
        {{"info", "--fast", "a.enn", "b.enn", "--help"}, "Usage: vorbix info MODEL.enn\n"},
        {{"score", "-h", "m.enn", "a.csv", "b.csv"}, "Usage: vorbix score "},
    };
    // Help that was asked for is a success: it goes to stdout with status 0 and leaves stderr
    // empty.
    for (const Case& c : cases) {
        RunResult run = RunVorbix(c.args);
        EXPECT_EQ(run.exitStatus, 0) << c.args[0];
        // rfind with position 0 can match at the very start alone, so this tests for a prefix and
        // leaves the rest of the help text open.
        EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST(CliHelp, UsageErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{}, "vorbix: missing COMMAND\nTry 'vorbix --help'.\n"},
        {{"frobnicate"}, "vorbix: unknown command 'frobnicate'\nTry 'vorbix --help'.\n"},
        {{"eval"}, "vorbix eval: missing MODEL.enn\nTry 'vorbix eval --help'.\n"},
        {{"eval", "m.enn", "--fast"}, "vorbix eval: unknown option '--fast'\n"},
        {{"score"}, "vorbix score: missing MODEL.enn\n"},
        {{"score", "m.enn", "a.csv", "b.csv"}, "vorbix score: more than one ROWS file given\n"},
        {{"info"}, "vorbix info: expected exactly one MODEL.enn\n"},
        {{"check", "a.enn", "b.enn"}, "vorbix check: expected exactly one MODEL.enn\n"},
        {{"check"}, "vorbix check: expected exactly one MODEL.enn\n"},
        // An unknown option comes before a wrong count of arguments.
        {{"info", "--fast"}, "vorbix info: unknown option '--fast'\n"},
        {{"score", "--fast", "m.enn", "a.csv", "b.csv"}, "vorbix score: unknown option '--fast'\n"},
    };
    for (const Case& c : cases) {
        RunResult run = RunVorbix(c.args);
        // The message labels a failure here because the first case has no arguments, so there is
        // no args[0] to print.
        EXPECT_EQ(run.exitStatus, 2) << c.message;
        EXPECT_EQ(run.out, "");
        // A prefix again: several cases give the first line of the message and leave out the hint
        // that the others spell out.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    }
}

// Returns the names in the order readdir gives them. A directory that cannot be opened yields an
// empty list, just as an empty directory does.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            std::string name = entry->d_name;
            // These two entries stand for the directory itself and its parent, and would make an
            // empty directory look used.
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

TEST(CliLog, TraceLogOnlyWhenVorbixLogIsSet) {
    const std::string model = WriteModel(TinyModelText());
    RunOptions quiet;
    // The run gets a fresh directory of its own, so a log written there by default would show up
    // as a file. The model lies in a different temporary directory and does not disturb the count.
    quiet.workingDirectory = MakeTempDir("cli_cwd");
    RunResult run = RunVorbix({"eval", model, "0.5", "1.5"}, quiet);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(FilesIn(quiet.workingDirectory).empty());

    RunOptions logged;
    const std::string logPath = MakeTempDir("cli_log") + "vorbix.log";
    // The variable holds the path of the log file, not a mere switch.
    logged.env = {"VORBIX_LOG=" + logPath};
    run = RunVorbix({"eval", model, "0.5", "1.5"}, logged);
    EXPECT_EQ(run.exitStatus, 0);
    // The log has to begin with the import of the parameters; later lines are not pinned down.
    EXPECT_EQ(ReadFile(logPath).rfind("Start import params\n", 0), 0u) << ReadFile(logPath);
}

} // namespace
