// The cache's slot handling with networks built in memory (loading from files is covered by
// the add-in's behaviour tests).
#include <gtest/gtest.h>

#include <string>

#include "addin/cache/cache_flavour.h"
#include "addin/cache/find_or_load_net.h"
#include "addin/cache/net_cache.h"
#include "addin/cache/trace_flag.h"
#include "addin/functions/entry_points.h"
#include "model/neural.h"
#include "tests/support/log_capture.h"
#include "tests/support/net_builder.h"
#include "trace/paths.h"

namespace {

// Puts networks made in memory into NetCache under counted names and watches the slot and the log
// while they are replaced, unloaded or refused. A network that was put belongs to the cache, and
// replacing or unloading destroys it; after a refused put it is still the caller's, so the tests
// go on using it. The slots, iNext and iTrace are shared by the whole program, which is why the
// fixture empties the table after each test.
const unsigned char kAlpha[] = "\x05"
                               "alpha";
// The literal is in two parts because a hex escape takes every hex digit behind it, and the b and
// e of the name are such digits.
const unsigned char kBeta[] = "\x04"
                              "beta";

class NetCacheTest : public ::testing::Test {
  protected:
    void SetUp() override { LibraryAttach(); }
    void TearDown() override {
        for (int i = 0; i < kNetSlotCount; ++i)
            UnloadNet(i);
    }
    LogCapture log;
};

TEST_F(NetCacheTest, PutThenReplaceThenUnload) {
    if constexpr (kThreadedCache)
        GTEST_SKIP() << "one slot only; the sixteen slots are tested in tests/cache";
    CNeural* first = MakeNet(2, 1, 1);
    ASSERT_EQ(PutNet(kAlpha, first), 0);
    EXPECT_EQ(NetCache[0].net, first);
    EXPECT_EQ(NetCache[0].namelen, 5);
    EXPECT_EQ(std::string(NetCache[0].name, 5), "alpha");

    CNeural* second = MakeNet(2, 1, 1);
    EXPECT_EQ(PutNet(kBeta, second), -1) << "the one slot is taken";
    // Drops the lines logged so far, so the check below can ask what the log begins with.
    log.Take();
    iTrace = 1;
    EXPECT_EQ(ReplaceNet(kBeta, second), 0);
    // With one slot, the next one to replace is slot 0 again.
    EXPECT_EQ(iNext, 0);
    EXPECT_EQ(NetCache[0].net, second);
    EXPECT_EQ(std::string(NetCache[0].name, 4), "beta");
    std::string lines = log.Take();
    // Searching backwards from position 0 means "starts with": the replacement is logged first,
    // then the old network is destroyed.
    EXPECT_EQ(lines.rfind("Replacing next=0\nCNeural destructor\n", 0), 0u) << lines;

    UnloadNet(0);
    EXPECT_EQ(NetCache[0].namelen, 0);
    EXPECT_EQ(NetCache[0].net, nullptr);
    EXPECT_NE(log.Read().find("CNeural destructor\n"), std::string::npos);
}

TEST_F(NetCacheTest, NamesNoSlotCanHoldAreRefused) {
    const unsigned char empty[] = "";
    const unsigned char twelve[] = "\x0c"
                                   "abcdefghijkl";
    CNeural* net = MakeNet(1, 1, 1);
    EXPECT_EQ(PutNet(empty, net), -1);
    EXPECT_EQ(PutNet(twelve, net), -1);
    EXPECT_EQ(NetCache[0].namelen, 0);
    ASSERT_EQ(PutNet(kAlpha, net), 0);
    // The name has to be refused before the old network is destroyed, or the slot would lose a
    // network for nothing.
    EXPECT_EQ(ReplaceNet(empty, net), -1);
    EXPECT_EQ(ReplaceNet(twelve, net), -1);
    EXPECT_EQ(NetCache[0].net, net) << "nothing was destroyed";
    EXPECT_EQ(FindOrLoadNet(twelve), -1);
}

#ifndef _WIN32
TEST_F(NetCacheTest, PathOfAnyLengthIsBuiltWholeAndAMissingFileIsAFailedLoad) {
    SetModelDirectory(("/" + std::string(2000, 'd') + "/").c_str());
    EXPECT_EQ(FindOrLoadNet(kAlpha), -1);
    // The folder is shared by the whole program, so the long one must not stay for later tests.
    SetModelDirectory("./");
    const std::string lines = log.Read();
    EXPECT_NE(lines.find("File not found /ddd"), std::string::npos) << "the whole path was tried";
    EXPECT_NE(lines.find("net /ddd"), std::string::npos) << "logged, though cut at the log's limit";
    EXPECT_EQ(NetCache[0].namelen, 0);
}
#endif

TEST_F(NetCacheTest, UnloadOutsideTheTableDoesNothing) {
    CNeural* net = MakeNet(1, 1, 1);
    ASSERT_EQ(PutNet(kAlpha, net), 0);
    // The nearest indexes outside the table on either side.
    UnloadNet(-1);
    UnloadNet(kNetSlotCount);
    EXPECT_EQ(NetCache[0].net, net);
}

} // namespace
