// vorbix eval: results, result texts, load failures and arguments that are not numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "tests/support/enn_writer.h"
#include "tests/support/temp_files.h"
#include "vorbix_runner.h"

namespace {

// The tiny model's output scale 0.5 doubles the network's output: the expected line.
std::string Doubled(float networkOutput) {
    char text[40];
    // Doubling a float in double precision is exact, so only the rounding to nine significant
    // digits shapes the text.
    std::snprintf(text, sizeof text, "%.9g\n", 2.0 * static_cast<double>(networkOutput));
    return text;
}

TEST(CliEval, PrintsTheFirstOutputInDataUnits) {
    struct Case {
        int options;
        std::vector<std::string> numbers;
        float networkOutput;
    };
    // The first three rows spell the same two numbers with a sign, an exponent or blanks around
    // them, and must agree. The last row sets the three option bits together: 0x1808 is 0x1000 +
    // 0x800 + 0x8.
    const Case cases[] = {
        {0, {"0.5", "1.5"}, 0.825758278f},      {0, {"+0.5", "1.5e0"}, 0.825758278f},
        {0, {"5e-1", " 15E-1 "}, 0.825758278f}, {0x8, {"0.5", "1.5"}, 0.765102088f},
        {0x800, {"0.5", "1.5"}, 0.829857111f},  {0x1000, {"0.5", "1.5"}, 0.802121758f},
        {0x1808, {"0.5", "1.5"}, 0.741420507f},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"eval", WriteModel(TinyModelText(c.options))};
        args.insert(args.end(), c.numbers.begin(), c.numbers.end());
        RunResult run = RunVorbix(args);
        SCOPED_TRACE("options " + std::to_string(c.options) + ", " + c.numbers[0]);
        EXPECT_EQ(run.out, Doubled(c.networkOutput));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
    }
    // Pins Doubled to a literal, since a mistake in its format would otherwise sit in the expected
    // side of each case above.
    EXPECT_EQ(Doubled(0.825758278f), "1.65151656\n");
}

// Negative pattern counts declare no sets: the model loads and evaluates as with its patterns.
TEST(CliEval, NegativePatternCountsLeaveTheResultAlone) {
    // The third number of D1 is the count for the M lines, D8 the one for the T lines. The last
    // case goes down to the smallest int32, whose negation does not fit in an int32.
    const struct {
        const char* what;
        const char* d1; // replaces the tiny model's D1
        const char* d8;
        bool keepTraining;
        bool keepTest;
    } cases[] = {
        {"npat negative", "D1 2 3 -2 2 1 0 0 0", "D8 1", false, true},
        {"ntest negative", "D1 2 3 2 2 1 0 0 0", "D8 -1", true, false},
        {"both negative", "D1 2 3 -2147483648 2 1 0 0 0", "D8 -9", false, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = TinyModelLines();
        ReplaceLine(&lines, "D1", c.d1);
        ReplaceLine(&lines, "D8", c.d8);
        // Pattern lines go together with their count: with -2 in D1 the M lines are removed while
        // the T lines stay, so the text holds just the sets it declares.
        if (!c.keepTraining)
            RemoveLines(&lines, "M ");
        if (!c.keepTest)
            RemoveLines(&lines, "T ");
        RunResult run = RunVorbix({"eval", WriteModel(RenderEnn(lines)), "0.5", "1.5"});
        EXPECT_EQ(run.out, Doubled(0.825758278f)) << c.what;
        EXPECT_EQ(run.err, "") << c.what;
        EXPECT_EQ(run.exitStatus, 0) << c.what;
    }
}

TEST(CliEval, SampleModelGivesTheResultsOfItsGenerator) {
    for (const SampleRow& row : kSampleRows) {
        RunResult run = RunVorbix(
            {"eval", VORBIX_SAMPLE, row.inputs[0], row.inputs[1], row.inputs[2], row.inputs[3]});
        // Compared as text, so a difference in the last printed digit already fails.
        EXPECT_EQ(run.out, std::string(row.result) + "\n") << row.inputs[0];
        EXPECT_EQ(run.exitStatus, 0);
    }
}

// These texts arrive on the same stream as a result, so a caller tells them apart by the exit
// status: 1 here, 0 for a number.
TEST(CliEval, ResultTextsExitWithOne) {
    struct Case {
        const char* what;
        std::string model;
        std::vector<std::string> numbers;
        const char* out;
    };
    const std::string tiny = WriteModel(TinyModelText());
    // The tiny model takes two inputs, so none, one and three numbers are all wrong counts. The
    // output scale divides: 0.5 doubles the output, and 1e-40 turns about 0.83 into some 8e39,
    // beyond the largest float of about 3.4e38.
    const Case cases[] = {
        {"no numbers", tiny, {}, "ErrPI\n"},
        {"too few", tiny, {"0.5"}, "ErrPI\n"},
        {"too many", tiny, {"0.5", "1.5", "2"}, "ErrPI\n"},
        {"output scale too small for the result",
         WriteModel(TinyModelText(0, 1e-40)),
         {"0.5", "1.5"},
         "#NUM!\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"eval", c.model};
        args.insert(args.end(), c.numbers.begin(), c.numbers.end());
        RunResult run = RunVorbix(args);
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.exitStatus, 1) << c.what;
    }
}

TEST(CliEval, FileThatDoesNotLoadPrintsErrNFAndItsReason) {
    const std::string missing = MakeTempDir("cli") + "absent.enn";
    const struct {
        std::string path;
        std::string reason; // how the reason begins; empty: any reason
    } cases[] = {
        {missing, ""},
        {WriteModel("P00 3\n"), ""},
        {WriteModel(
             "P00 4\nP01 0 0 0 0 0 0\nP02 0 0 0 0 0 0 0\nP03 0 0 0 0 0 0 0 0\nN1 2 2 1 1 0\n"),
         ""},
        {WriteModel("this is not a model\n"), ""},
        // Its arrays fit in the cap, its copies for evaluation do not.
        {WriteModel(RenderEnn(MinimalModel(8100, 8100, 1))),
         "the N1 arrays with their copies for evaluation need more than the 256 MiB a load may "
         "use"},
    };
    // In the last case 8100 x 8100 weights of four bytes take 262,440,000 bytes, just below the
    // 268,435,456 of 256 MiB, so a second copy of them cannot fit.
    for (const auto& c : cases) {
        const std::string& path = c.path;
        RunResult run = RunVorbix({"eval", path, "1", "2"});
        EXPECT_EQ(run.out, "ErrNF\n") << path;
        EXPECT_EQ(run.exitStatus, 1) << path;
        const std::string prefix = "vorbix: cannot load " + path + ": ";
        // An assertion that ends the test, because the comparison further down starts at
        // prefix.size() and would throw on a shorter text.
        ASSERT_EQ(run.err.compare(0, prefix.size(), prefix), 0) << run.err;
        EXPECT_GT(run.err.size(), prefix.size() + 1) << "a reason follows: " << run.err;
        // An empty reason compares zero characters and so matches whatever follows the prefix.
        EXPECT_EQ(run.err.compare(prefix.size(), c.reason.size(), c.reason), 0) << run.err;
        EXPECT_EQ(run.err.back(), '\n');
    }
}

TEST(CliEval, ArgumentThatIsNotANumberIsAUsageError) {
    const std::string tiny = WriteModel(TinyModelText());
    // The C library's strtod would take inf, nan and 0x10, and gives infinity for 1e999, so a
    // parser resting on it alone would let these through. Blanks around a number are accepted, as
    // in the first test, but not between digits.
    const char* bad[] = {"abc",  "1x", "1.5.2", "inf", "-inf", "nan", "1e999",
                         "0x10", "",   "1,5",   "e5",  "+-1",  "--1", "1 2"};
    for (const char* text : bad) {
        RunResult run = RunVorbix({"eval", tiny, "0.5", text});
        EXPECT_EQ(run.exitStatus, 2) << '"' << text << '"';
        EXPECT_EQ(run.out, "") << text;
        // The message counts the numbers after the model path, from 1: the bad text follows 0.5
        // and is therefore argument 2.
        EXPECT_NE(run.err.find("argument 2 is not a number: '" + std::string(text) + "'"),
                  std::string::npos)
            << run.err;
    }
    // Checked before loading: a missing model does not hide the typo.
    RunResult run = RunVorbix({"eval", "/nonexistent/model.enn", "abc"});
    // Loading first would have given ErrNF and status 1, as for the absent file above.
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
}

TEST(CliEval, NegativeNumbersAreNotTakenForOptions) {
    RunResult run = RunVorbix({"eval", WriteModel(TinyModelText()), "-0.5", "-1.5"});
    // Only acceptance is checked, not the value: a dash read as the start of an option would show
    // as a failing status or a message.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

} // namespace
