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
#include "tests/support/temp_files.h"

// EveryBlockModel holds every kind of array the import creates: dynamic arrays, N13, variables,
// training and test patterns.
TEST(ImportMemory, LoadFailsCleanlyWhenAnyAllocationFails) {
    std::string path = WriteEnn(MakeTempDir("memory"), "all.enn", EveryBlockModel());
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
    std::string path = WriteEnn(MakeTempDir("memory"), "all.enn", EveryBlockModel());
    const long before = LiveAllocationCount();
    LogCapture log;
    CNeural* net = LoadNet(path.c_str());
    ASSERT_NE(net, nullptr) << LoadFailureReason();
    EXPECT_GT(LiveAllocationCount(), before);
    delete net;
    EXPECT_EQ(LiveAllocationCount(), before);
}
