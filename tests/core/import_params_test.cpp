// The parameter block: tags, export version, values, and the log of each failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/load_failure.h"
#include "import/load_net.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/log_capture.h"

namespace {

const std::string kStart = "Start import params\n";
const std::string kParamsFailed =
    kStart + "CNeural destructor\nDone deleting CNeural\n" + "Error importing network\n";

} // namespace

TEST(ImportParams, ValuesLandInTheParamBlockAndP00xCountsAsP00) {
    std::vector<std::string> lines = MinimalModel(1, 1, 1);
    lines[0] = "P00x 4";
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
    EXPECT_EQ(p.p03reals[7], 0.1f);
    EXPECT_EQ(load.net->importmark, 0);
    LogCapture log;
    delete load.net;
}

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
        EXPECT_EQ(load.reason.rfind(c.reason, 0), 0u) << c.name << ": " << load.reason;
    }
}

TEST(ImportParams, BlockCutInsideP03FailsAtTheMissingNetworkTag) {
    EnnLoad load = LoadEnn({"P00 4", "P01 0 0 0 0 0 0", "P02 0 0 0 0 0 0 0", "P03 1 2"});
    EXPECT_EQ(load.net, nullptr);
    EXPECT_EQ(load.log, kStart + "Loading neural\nCNeural destructor\nDone deleting CNeural\n" +
                            "Error importing network\n");
    EXPECT_EQ(load.reason, "end of file before N99 (line 4, token 20)");
}

TEST(LoadNet, MissingFileWritesOnlyFileNotFound) {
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
