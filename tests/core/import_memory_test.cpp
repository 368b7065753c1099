// A load that runs out of memory at any allocation fails cleanly: no crash, nothing left
// allocated, the log lines of a failed import.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/load_failure.h"
#include "import/load_net.h"
#include "model/memory.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/log_capture.h"

namespace {

// Every kind of array the import creates: dynamic arrays, N13, variables, training and test
// patterns.
std::vector<std::string> EveryArrayModel() {
    std::vector<std::string> lines = ParamLines(4, 0x1808);
    lines.push_back("N1 3 2 2 2 0");
    lines.push_back(Section("N2", {1, 2, 3, 4}));
    lines.push_back(Section("N6", {1, 2}));
    lines.push_back(Section("N13", {1, 2, 3, 4}));
    lines.push_back("N99");
    lines.push_back(DataHeader(2, 4, 2, 2, 2));
    lines.push_back("D2 a b c d 0");
    lines.push_back(Descriptor("D3", EnnColumn{}));
    lines.push_back("D4 1 2 3 4");
    for (int i = 0; i < 2; ++i) {
        EnnColumn column;
        column.index = i;
        lines.push_back(Descriptor("D6", column));
        lines.push_back(Descriptor("D7", column));
    }
    lines.push_back("D8 1");
    lines.push_back("M 1 2 3 4");
    lines.push_back("M 5 6 7 8");
    lines.push_back("T 1 2 3 4");
    return lines;
}

} // namespace

TEST(ImportMemory, LoadFailsCleanlyWhenAnyAllocationFails) {
    std::string path = WriteEnn(MakeTempDir("memory"), "all.enn", EveryArrayModel());
    const long before = LiveAllocationCount();
    int failedLoads = 0;
    for (long k = 1; k < 1000; ++k) {
        LogCapture log;
        SetAllocFailureCountdown(k);
        CNeural* net = LoadNet(path.c_str());
        SetAllocFailureCountdown(0);
        std::string reason = LoadFailureReason();
        if (net != nullptr) {
            // Every allocation of the import came before this one (only the optional compute
            // layout may follow), so each of them has been made to fail once.
            EXPECT_GT(failedLoads, 30);
            delete net;
            EXPECT_EQ(LiveAllocationCount(), before);
            return;
        }
        ++failedLoads;
        EXPECT_EQ(LiveAllocationCount(), before) << "allocation " << k;
        EXPECT_NE(reason.find("out of memory"), std::string::npos) << k << ": " << reason;
        std::string text = log.Read();
        EXPECT_EQ(text.substr(text.size() - 24), "Error importing network\n") << k;
    }
    FAIL() << "the load never succeeded";
}

TEST(ImportMemory, SuccessfulLoadAndDestroyLeaveNothingBehind) {
    std::string path = WriteEnn(MakeTempDir("memory"), "all.enn", EveryArrayModel());
    const long before = LiveAllocationCount();
    LogCapture log;
    CNeural* net = LoadNet(path.c_str());
    ASSERT_NE(net, nullptr) << LoadFailureReason();
    EXPECT_GT(LiveAllocationCount(), before);
    delete net;
    EXPECT_EQ(LiveAllocationCount(), before);
}
