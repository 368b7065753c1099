// Model paths that name something other than a regular file: every command refuses them at
// once with the reason, instead of reading a device without end or waiting on a FIFO.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_fixtures.h"
#include "tests/support/temp_files.h"
#include "vorbix_runner.h"

namespace {

TEST(CliModelPath, WhatIsNoRegularFileIsRefusedAtOnceByEveryCommand) {
    const std::string fifo = MakeTempDir("cli_fifo") + "model.enn";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = MakeTempDir("cli_dir");
    struct Case {
        std::string path;
        const char* kind;
    };
    const Case cases[] = {
        {"/dev/zero", "character device"},
        {"/dev/null", "character device"},
        {fifo, "FIFO"},
        {directory, "directory"},
    };
    const std::string rows = WriteTempFile("rows.csv", "0.5,1.5\n");
    struct Command {
        std::vector<std::string> args; // after the model path
        const char* out;
    };
    const std::pair<const char*, Command> commands[] = {
        {"eval", {{"0.5", "1.5"}, "ErrNF\n"}},
        {"score", {{rows}, "ErrNF\n"}},
        {"info", {{}, ""}},
        {"check", {{}, ""}},
    };
    RunOptions options;
    options.timeoutSeconds = 20;
    for (const Case& c : cases) {
        for (const auto& [name, command] : commands) {
            std::vector<std::string> args{name, c.path};
            args.insert(args.end(), command.args.begin(), command.args.end());
            RunResult run = RunVorbix(args, options);
            const std::string what = std::string(name) + " " + c.path;
            ASSERT_FALSE(run.timedOut) << what;
            EXPECT_EQ(run.out, command.out) << what;
            EXPECT_EQ(run.err, "vorbix: cannot load " + c.path + ": cannot open " + c.path +
                                   ": not a regular file (" + c.kind + ")\n")
                << what;
            EXPECT_EQ(run.exitStatus, 1) << what;
        }
    }
}

TEST(CliModelPath, RowsMayStillComeFromAFifo) {
    // Pipes are how rows stream in; only the model has to be a regular file.
    const std::string fifo = MakeTempDir("cli_fifo") + "rows.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string rows = "Alpha,Beta\n0.5,1.5\n";
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        int fd = open(fifo.c_str(), O_WRONLY);
        ssize_t written = fd < 0 ? -1 : write(fd, rows.data(), rows.size());
        _exit(written == static_cast<ssize_t>(rows.size()) ? 0 : 1);
    }
    RunOptions options;
    options.timeoutSeconds = 20;
    RunResult run = RunVorbix({"score", WriteModel(TinyModelText()), fifo}, options);
    kill(writer, SIGKILL); // still waiting for a reader when the FIFO was never opened
    waitpid(writer, nullptr, 0);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.out, "1.65151656\n");
    EXPECT_EQ(run.err, "vorbix: inputs by name: Alpha=1, Beta=2\n");
    EXPECT_EQ(run.exitStatus, 0);
}

} // namespace
