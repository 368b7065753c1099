// A loaded network holds at most the load budget, everything counted: the arrays of its file,
// its records and the copies made for evaluation. A file that would need more does not load,
// and fails before anything large is allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "import/load_budget.h"
#include "import/load_failure.h"
#include "import/load_net.h"
#include "model/memory.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_files.h"

namespace {

// Restores the default budget however the test ends.
struct BudgetForTest {
    explicit BudgetForTest(int64_t bytes) { SetLoadBudget(bytes); }
    ~BudgetForTest() { SetLoadBudget(kLoadBudgetBytes); }
};

struct Measured {
    bool loaded = false;
    int64_t heldBytes = 0; // what the network held, each block with its overhead
    std::string reason;
};

// Loads the file and measures what the network holds before destroying it; afterwards the
// allocator must hold what it held before.
Measured LoadAndMeasure(const std::string& path) {
    const int64_t bytesBefore = LiveAllocationBytes();
    const long blocksBefore = LiveAllocationCount();
    LogCapture log;
    CNeural* net = LoadNet(path.c_str());
    Measured m;
    m.loaded = net != nullptr;
    m.reason = LoadFailureReason();
    m.heldBytes = LiveAllocationBytes() - bytesBefore +
                  (LiveAllocationCount() - blocksBefore) * kBlockOverheadBytes;
    delete net;
    EXPECT_EQ(LiveAllocationBytes(), bytesBefore);
    EXPECT_EQ(LiveAllocationCount(), blocksBefore);
    return m;
}

std::vector<std::string> WithLine(std::vector<std::string> lines, const std::string& line) {
    lines.push_back(line);
    return lines;
}

// A model with n hidden units, quadratic weights and the dynamic arrays.
std::vector<std::string> DynamicWithQuadratics(int n) {
    std::vector<std::string> lines = MinimalModel(16, n, 1);
    ReplaceLine(&lines, "N1 ", "N1 3 16 " + std::to_string(n) + " 1 0");
    InsertBefore(&lines, "N99", Section("N13", std::vector<double>(n + 1, 0.0)));
    return lines;
}

std::vector<std::string> WithTrainingPatterns(int n) {
    std::vector<std::string> lines = MinimalModel(16, 4, 1);
    ReplaceLine(&lines, "D1 ", DataHeader(2, 17, n, 16, 1));
    return lines;
}

} // namespace

// 8100 inputs, 8100 hidden units, one output and no weights: a file of a few hundred KB whose
// float weights (250 MiB) fit, but which with their copy in double for the fast pass would hold
// about 790 MB. It is refused at N1, before any array is allocated, and leaves nothing behind.
TEST(LoadCap, NetworkWhoseCopiesPassTheCapIsRefusedBeforeItsArraysExist) {
    const std::vector<std::string> lines = MinimalModel(8100, 8100, 1);
    const std::string path = WriteEnn(MakeTempDir("cap"), "wide.enn", lines);

    const int64_t bytesBefore = LiveAllocationBytes();
    LogCapture log;
    CNeural* net = LoadNet(path.c_str());
    EXPECT_EQ(net, nullptr);
    delete net;
    EXPECT_EQ(std::string(LoadFailureReason()),
              "the N1 arrays with their copies for evaluation need more than the 256 MiB a load "
              "may use (line 5, token 32)");
    EXPECT_EQ(LiveAllocationBytes(), bytesBefore);
    EXPECT_EQ(log.Read(), "Start import params\nLoading neural\n" +
                              DestroyLines(8100, 8100, 1, 0x2, -1) + "Error importing network\n");
}

// For each way a model can grow, the largest one that loads under a small budget holds at most
// the budget, and the next larger one, which is refused, would really hold more: the cap counts
// everything and nothing twice. The budget is small so that the search stays quick under the
// sanitizers; the checks are those of the default budget.
TEST(LoadCap, LargestModelThatLoadsHoldsAtMostTheBudget) {
    constexpr int64_t kBudget = int64_t{1} << 20;
    const struct {
        const char* name;
        std::function<std::vector<std::string>(int)> model;
    } shapes[] = {
        {"hidden units", [](int n) { return MinimalModel(16, n, 1); }},
        {"inputs", [](int n) { return MinimalModel(n, 4, 1); }},
        {"outputs", [](int n) { return MinimalModel(4, 4, n); }},
        {"dynamic arrays and N13", DynamicWithQuadratics},
        {"training patterns", WithTrainingPatterns},
        {"test patterns",
         [](int n) { return WithLine(MinimalModel(16, 4, 1), "D8 " + std::to_string(n)); }},
    };
    const std::string dir = MakeTempDir("cap");
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string path = dir + "model.enn";
        auto loadsUnderBudget = [&](int n) {
            BudgetForTest budget(kBudget);
            WriteEnn(dir, "model.enn", shape.model(n));
            return LoadAndMeasure(path);
        };
        // Doubling, then halving the interval: the largest n that loads.
        int good = 1;
        ASSERT_TRUE(loadsUnderBudget(good).loaded);
        int bad = 2;
        while (loadsUnderBudget(bad).loaded) {
            good = bad;
            bad *= 2;
            ASSERT_LT(bad, 1 << 24) << "the budget never refused this model";
        }
        while (bad - good > 1) {
            const int middle = good + (bad - good) / 2;
            (loadsUnderBudget(middle).loaded ? good : bad) = middle;
        }

        const Measured largest = loadsUnderBudget(good);
        ASSERT_TRUE(largest.loaded);
        EXPECT_LE(largest.heldBytes, kBudget) << "n = " << good;
        const Measured refused = loadsUnderBudget(bad);
        EXPECT_NE(refused.reason.find("need more than the 1 MiB a load may use"), std::string::npos)
            << refused.reason;

        BudgetForTest twice(2 * kBudget);
        WriteEnn(dir, "model.enn", shape.model(bad));
        const Measured over = LoadAndMeasure(path);
        ASSERT_TRUE(over.loaded) << over.reason;
        EXPECT_GT(over.heldBytes, kBudget) << "n = " << bad;
    }
}
