// The parameter block: tags, export version, values, and the log of each failure.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "import/load_failure.h"
#include "import/load_net.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_files.h"

namespace {

// This is the first log line once the file is open. A path that cannot be opened logs "File not
// found" instead, as the LoadNet tests below check.
const std::string kStart = "Start import params\n";
// The network object already exists while the parameter block is read, so a failure there logs its
// destruction. "Loading neural" is absent because the network block was not reached.
const std::string kParamsFailed =
    kStart + "CNeural destructor\nDone deleting CNeural\n" + "Error importing network\n";

} // namespace

TEST(ImportParams, ValuesLandInTheParamBlockAndP00xCountsAsP00) {
    // The parameter lines are overwritten by index, so this relies on MinimalModel putting P00 to
    // P03 first.
    std::vector<std::string> lines = MinimalModel(1, 1, 1);
    lines[0] = "P00x 4";
    // The first number goes to options and the other five to p01ints: 2056 is options, 11 is
    // p01ints[0] and 15 is p01ints[4].
    lines[1] = "P01 2056 11 12 13 14 15";
    lines[2] = "P02 99 0.5 1.5 2.5 3.5 4.5 5.5";
    lines[3] = "P03 1 2 3 4 5 6 7 0.1";
    EnnLoad load = LoadEnn(lines);
    ASSERT_NE(load.net, nullptr) << load.reason;
    const ParamBlock& p = *load.net->params;
    EXPECT_EQ(p.options, 2056);
    EXPECT_EQ(p.p01ints[0], 11);
    EXPECT_EQ(p.p01ints[4], 15);
    EXPECT_EQ(p.p02long, 99);
    EXPECT_EQ(p.p02reals[0], 0.5f);
    EXPECT_EQ(p.p02reals[5], 5.5f);
    EXPECT_EQ(p.p03reals[6], 7.0f);
    // 0.1 has no exact binary form, so this pins single precision: a value kept as the double 0.1
    // would not equal 0.1f.
    EXPECT_EQ(p.p03reals[7], 0.1f);
    EXPECT_EQ(load.net->importmark, 0);
    LogCapture log;
    delete load.net;
}

// The log is compared in full, but reason is a prefix, so a row may leave out the position.
struct ParamFailure {
    const char* name;
    std::vector<std::string> lines;
    std::string log;
    std::string reason;
};

TEST(ImportParams, BrokenBlocksFailWithTheirLogLines) {
    const std::string wrongVersion =
        kStart + "The ENN file is the wrong export version\n" +
        "CNeural destructor\nDone deleting CNeural\nError importing network\n";
    const ParamFailure cases[] = {
        {"lower-case tag", {"p00 4"}, kParamsFailed, "expected section P00 (line 1, token 1)"},
        {"version 3",
         {"P00 3"},
         wrongVersion,
         "export version 3, only 4 is read (line 1, token 2)"},
        {"version 5", {"P00 5", "P01 0 0 0 0 0 0"}, wrongVersion, "export version 5"},
        {"P01 missing", {"P00 4", "P02 0 0 0 0 0 0 0"}, kParamsFailed, "expected section P01"},
        {"P02 as P2", {"P00 4", "P01 0 0 0 0 0 0", "P2"}, kParamsFailed, "expected section P02"},
        {"ends after P00", {"P00 4"}, kParamsFailed, "expected section P01 (line 1, token 2)"},
        {"ends inside P01", {"P00 4", "P01 1 2"}, kParamsFailed, "expected section P02"},
        {"ends inside P02",
         {"P00 4", "P01 0 0 0 0 0 0", "P02 1 2.5"},
         kParamsFailed,
         "expected section P03"},
        {"empty file", {}, kParamsFailed, "expected section P00"},
    };
    for (const ParamFailure& c : cases) {
        EnnLoad load = LoadEnn(c.lines);
        EXPECT_EQ(load.net, nullptr) << c.name;
        EXPECT_EQ(load.log, c.log) << c.name;
        // Starting at 0, rfind can match at position 0 alone, so this tests that the reason begins
        // with c.reason.
        EXPECT_EQ(load.reason.rfind(c.reason, 0), 0u) << c.name << ": " << load.reason;
    }
}

TEST(ImportParams, BlockCutInsideP03FailsAtTheMissingNetworkTag) {
    // The block passes with two of the eight P03 values, hence "Loading neural" in the log. The
    // position is the last token: 2 for P00, 7 for P01, 8 for P02 and 3 for the cut P03 make 20.
    EnnLoad load = LoadEnn({"P00 4", "P01 0 0 0 0 0 0", "P02 0 0 0 0 0 0 0", "P03 1 2"});
    EXPECT_EQ(load.net, nullptr);
    EXPECT_EQ(load.log, kStart + "Loading neural\nCNeural destructor\nDone deleting CNeural\n" +
                            "Error importing network\n");
    EXPECT_EQ(load.reason, "end of file before N99 (line 4, token 20)");
}

TEST(LoadNet, MissingFileWritesOnlyFileNotFound) {
    // The file name is appended directly, so MakeTempDir must return a path that ends in a
    // separator.
    std::string path = MakeTempDir("params") + "absent.enn";
    LogCapture log;
    EXPECT_EQ(LoadNet(path.c_str()), nullptr);
    EXPECT_EQ(log.Read(), "File not found " + path + "\n");
    EXPECT_EQ(std::string(LoadFailureReason()), "cannot open " + path);
}

TEST(LoadNet, DirectoryCountsAsAFileNotFound) {
    std::string dir = MakeTempDir("params");
    LogCapture log;
    EXPECT_EQ(LoadNet(dir.c_str()), nullptr);
    EXPECT_EQ(log.Read(), "File not found " + dir + "\n");
}

#ifndef _WIN32
// Devices, sockets and directories are refused before they are read, with their kind as the
// reason, and the log says "File not found" as for a missing file. (A FIFO, which a regression
// would wait on forever, is covered by the command-line tests, whose runner has a time limit.)
TEST(LoadNet, WhatIsNoRegularFileIsNotOpened) {
    const std::string dir = MakeTempDir("params");
    const std::string socketPath = dir + "model.sock";
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. Strictly less leaves room for the terminating zero that the
    // copy below includes.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // bind creates the socket file; the test needs no listen or connection, just a path of that
    // kind.
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The expected kind is that of the link's target, so this path must report a character device,
    // not a link.
    ASSERT_EQ(symlink("/dev/null", (dir + "null.enn").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "folder.enn").c_str(), 0700), 0);
    struct Case {
        std::string path;
        const char* kind;
    };
    const Case cases[] = {
        {dir, "directory"},
        {dir + "folder.enn", "directory"},
        {"/dev/null", "character device"},
        {dir + "null.enn", "character device"},
        {socketPath, "socket"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(LoadNet(c.path.c_str()), nullptr) << c.path;
        EXPECT_EQ(log.Read(), "File not found " + c.path + "\n");
        EXPECT_EQ(std::string(LoadFailureReason()),
                  "cannot open " + c.path + ": not a regular file (" + c.kind + ")");
    }
    close(listener);

    // A link to a model file is followed and the file loads.
    WriteEnn(dir, "real.enn", MinimalModel(1, 1, 1));
    ASSERT_EQ(symlink((dir + "real.enn").c_str(), (dir + "link.enn").c_str()), 0);
    std::unique_ptr<CNeural> linked(LoadNet((dir + "link.enn").c_str()));
    EXPECT_NE(linked, nullptr) << LoadFailureReason();
}
#endif
