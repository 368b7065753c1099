// Damaged model files never crash the loader and never leave memory behind: a valid file cut
// at every length, and with bytes changed, dropped or repeated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/load_net.h"
#include "model/memory.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/random.h"
#include "tests/support/temp_files.h"

namespace {

// A valid model with a line in every kind of block, N4 in place of N6 and a data row under the
// tag D0.
std::string ValidModelBytes() {
    std::vector<std::string> lines = EveryBlockModel();
    ReplaceLine(&lines, "N6", Section("N4", {1, 2, 3, 4}));
    RemoveLines(&lines, "D4");
    ReplaceLine(&lines, "M 5", "D0 5 6 7 8");
    return RenderEnn(lines);
}

// Loads bytes; the network, if any, is destroyed again. True when it loaded.
bool LoadBytes(const std::string& path, const std::string& bytes) {
    WriteFile(path, bytes);
    CNeural* net = LoadNet(path.c_str());
    delete net;
    return net != nullptr;
}

// Replacement bytes that reach the interesting branches: digits, signs, tags, separators.
const char kBytes[] = "0123456789-+.eDNMTP \r\n\x1a\xff";

} // namespace

TEST(ImportRobustness, FileCutAtEveryLengthLoadsOnlyInsideItsDataMatrixBlock) {
    const std::string bytes = ValidModelBytes();
    const std::string path = MakeTempDir("robust") + "cut.enn";
    const std::size_t afterN99 = bytes.find("N99") + 5; // N99 and its CR LF
    const long before = LiveAllocationCount();
    LogCapture log;
    for (std::size_t length = 0; length <= bytes.size(); length += 1) {
        bool loaded = LoadBytes(path, bytes.substr(0, length));
        if (length < afterN99) {
            EXPECT_FALSE(loaded) << length;
        }
        EXPECT_EQ(LiveAllocationCount(), before) << length;
        log.Take();
    }
    EXPECT_TRUE(LoadBytes(path, bytes));
}

TEST(ImportRobustness, ChangedDroppedOrRepeatedBytesNeverCrashOrLeak) {
    const std::string bytes = ValidModelBytes();
    const std::string path = MakeTempDir("robust") + "mutated.enn";
    const long before = LiveAllocationCount();
    LogCapture log;
    Lcg64 random = {2024};
    auto next = [&random](unsigned range) { return random.Next32() % range; };
    for (int trial = 0; trial < 1500; ++trial) {
        std::string mutated = bytes;
        for (unsigned edits = 1 + next(3); edits > 0; --edits) {
            std::size_t at = next(static_cast<unsigned>(mutated.size()));
            switch (next(3)) {
            case 0:
                mutated[at] = kBytes[next(sizeof kBytes - 1)];
                break;
            case 1:
                mutated.erase(at, 1 + next(4));
                break;
            default:
                mutated.insert(at, mutated.substr(at, 1 + next(12)));
                break;
            }
        }
        LoadBytes(path, mutated);
        ASSERT_EQ(LiveAllocationCount(), before) << "trial " << trial;
        log.Take();
    }
}
