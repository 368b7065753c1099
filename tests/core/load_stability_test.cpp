// A load reads one version of a file or fails: a file written while it is read, one far larger
// than any network within the load budget needs, and a run of separators that long all fail
// at once with their reason, as a file that does not import fails. Shared by both add-ins and
// the command-line tool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "import/load_budget.h"
#include "import/load_failure.h"
#include "import/load_net.h"
#include "import/token_stream.h"
#include "model/evaluate.h"
#include "model/neural.h"
#include "tests/support/bits.h"
#include "tests/support/enn_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_files.h"

namespace {

// The text that the read hook writes over the file after the first chunk, once.
std::string rewritePath;
std::string rewriteText;
std::atomic<int> rewrites{0};
std::atomic<bool> rewritten{false};

void RewriteOnce() {
    if (rewrites.fetch_add(1) != 0)
        return;
    std::error_code error;
    const auto before = std::filesystem::last_write_time(rewritePath, error);
    rewritten = WriteFile(rewritePath, rewriteText);
    // A later time than the first version's, whatever the clock's step.
    if (rewritten)
        std::filesystem::last_write_time(rewritePath, before + std::chrono::seconds(3), error);
}

struct HookForTest {
    HookForTest() { SetTokenReadHook(RewriteOnce); }
    ~HookForTest() { SetTokenReadHook(nullptr); }
};

double Evaluate(CNeural* net, const std::vector<double>& row) {
    double result = NAN;
    EvaluateNumbers(net, row.data(), static_cast<int>(row.size()), &result);
    return result;
}

// Two versions of one large model (several read chunks), of the same size, whose weights
// differ only past the first chunk.
struct TwoVersions {
    std::string first;
    std::string second;
};

TwoVersions SameSizeVersions() {
    TwoVersions v;
    v.first = RenderEnn(SeededModel(28, 600, 1, 7));
    v.second = v.first;
    // Every fraction digit 1 past the first chunk becomes a 2: the same size, other weights.
    bool fraction = false;
    for (std::size_t k = kStreamChunkBytes + 1; k < v.second.size(); ++k) {
        const char c = v.second[k];
        if (static_cast<unsigned char>(c) <= 32)
            fraction = false;
        else if (c == '.')
            fraction = true;
        else if (c == 'e' || c == 'E')
            fraction = false;
        else if (fraction && c == '1')
            v.second[k] = '2';
    }
    EXPECT_NE(v.first, v.second);
    return v;
}

// Natively anyone may write the file meanwhile: the load fails. On Windows the load lets nobody
// write it while it reads: the writer fails, and the load gives the first version whole.
TEST(LoadStability, AFileRewrittenWhileItIsReadFailsAsABadFile) {
    const TwoVersions v = SameSizeVersions();
    ASSERT_GT(v.first.size(), 2 * kStreamChunkBytes);
    ASSERT_EQ(v.first.size(), v.second.size());
    const std::string dir = MakeTempDir("stable");
    rewritePath = dir + "model.enn";
    rewriteText = v.second;
    const std::vector<double> row(28, 0.5);

    // Each version alone loads.
    WriteFile(rewritePath, v.second);
    CNeural* second = LoadNet(rewritePath.c_str());
    ASSERT_NE(second, nullptr);
    const double secondResult = Evaluate(second, row);
    delete second;

    WriteFile(rewritePath, v.first);
    CNeural* firstNet = LoadNet(rewritePath.c_str());
    ASSERT_NE(firstNet, nullptr);
    const double firstResult = Evaluate(firstNet, row);
    delete firstNet;
    LogCapture log;
    rewrites = 0;
    LoadReport report;
    CNeural* spliced;
    {
        HookForTest hook;
        spliced = LoadNet(rewritePath.c_str(), LoadOptions{}, &report);
    }
    EXPECT_EQ(rewrites.load() > 0, true);
#ifdef _WIN32
    EXPECT_FALSE(rewritten.load()) << "a writer got in while the file was read";
    ASSERT_NE(spliced, nullptr);
    EXPECT_TRUE(SameBits(Evaluate(spliced, row), firstResult));
    delete spliced;
    EXPECT_EQ(report.outcome, LoadOutcome::kLoaded);
    return;
#endif
    ASSERT_TRUE(rewritten.load());
    EXPECT_EQ(spliced, nullptr) << "a splice of both versions loaded";
    if (spliced != nullptr) {
        EXPECT_FALSE(SameBits(Evaluate(spliced, row), firstResult));
        EXPECT_FALSE(SameBits(Evaluate(spliced, row), secondResult));
    }
    delete spliced;
    EXPECT_EQ(report.outcome, LoadOutcome::kChangedWhileRead);
    EXPECT_EQ(std::string(LoadFailureReason()), rewritePath + " changed while it was read");
    const std::string lines = log.Take();
    EXPECT_NE(lines.find("CNeural destructor\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.substr(lines.size() - std::string("Error importing network\n").size()),
              "Error importing network\n");

    // Read again once it holds still: the second version, whole.
    CNeural* again = LoadNet(rewritePath.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(SameBits(Evaluate(again, row), secondResult));
    delete again;
}

TEST(LoadStability, TheReportGivesTheStampOfTheFileRead) {
    const std::string path = WriteTempFile("stamped.enn", RenderEnn(SeededModel(3, 2, 1, 1)));
    LoadReport report;
    CNeural* net = LoadNet(path.c_str(), LoadOptions{}, &report);
    ASSERT_NE(net, nullptr);
    delete net;
    EXPECT_EQ(report.outcome, LoadOutcome::kLoaded);
    EXPECT_EQ(report.stamp.size, static_cast<int64_t>(std::filesystem::file_size(path)));
    EXPECT_NE(report.stamp.writeTime, 0);

    LoadReport missing;
    EXPECT_EQ(LoadNet((path + ".absent").c_str(), LoadOptions{}, &missing), nullptr);
    EXPECT_EQ(missing.outcome, LoadOutcome::kNotFound);
}

// A file far beyond what the budget allows fails before a byte of it is read (a sparse file:
// reading it would take seconds), with the usual failure line.
TEST(LoadStability, AFileFarLargerThanTheBudgetNeedsFailsAtOnce) {
    const std::string dir = MakeTempDir("huge");
    const std::string path = dir + "huge.enn";
    WriteFile(path, RenderEnn(SeededModel(3, 2, 1, 1)));
    std::filesystem::resize_file(path, static_cast<uintmax_t>(MaxModelFileBytes()) + 1);
    LogCapture log;
    LoadReport report;
    EXPECT_EQ(LoadNet(path.c_str(), LoadOptions{}, &report), nullptr);
    EXPECT_EQ(report.outcome, LoadOutcome::kBadFile);
    EXPECT_EQ(log.Take(), "Error importing network\n");
    EXPECT_NE(std::string(LoadFailureReason()).find("more than the"), std::string::npos)
        << LoadFailureReason();
    // The same model at its own size loads.
    WriteFile(path, RenderEnn(SeededModel(3, 2, 1, 1)));
    CNeural* net = LoadNet(path.c_str());
    EXPECT_NE(net, nullptr);
    delete net;
}

TEST(LoadStability, TheLargestFileFollowsTheBudget) {
    EXPECT_GE(MaxModelFileBytes(), kLoadBudgetBytes * 4) << "room for a full budget's numbers";
    SetLoadBudget(int64_t{1} << 20);
    EXPECT_EQ(MaxModelFileBytes(), int64_t{8} << 20);
    SetLoadBudget(kLoadBudgetBytes);
}

// Blank lines beyond any layout's, anywhere in the file: the load stops at the run.
TEST(LoadStability, ARunOfSeparatorsLongerThanAllowedFails) {
    struct Case {
        const char* where;
        std::size_t blanks;
        bool loads;
    };
    const Case cases[] = {{"a long run that is allowed", kMaxSeparatorRun - 10, true},
                          {"one byte too many", kMaxSeparatorRun + 1, false},
                          {"several chunks of blanks", 3 * kMaxSeparatorRun, false}};
    for (const Case& c : cases) {
        std::vector<std::string> lines = SeededModel(3, 2, 1, 1);
        // Within the data-matrix block, where end of file would otherwise still load.
        lines.insert(lines.end() - 1, std::string(c.blanks, c.blanks % 2 ? ' ' : '\n'));
        const std::string path = WriteTempFile("blanks.enn", RenderEnn(lines));
        LogCapture log;
        CNeural* net = LoadNet(path.c_str());
        EXPECT_EQ(net != nullptr, c.loads) << c.where << ": " << LoadFailureReason();
        if (!c.loads) {
            EXPECT_NE(std::string(LoadFailureReason()).find("separator bytes"), std::string::npos)
                << c.where << ": " << LoadFailureReason();
        }
        delete net;
    }
}

} // namespace
