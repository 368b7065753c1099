// vorbix info and vorbix check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "tests/support/enn_writer.h"
#include "vorbix_runner.h"
#include "vorbix_version.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Checks the info text of the sample model piece by piece. Input 2 is not among the expected
// lines, so its row may change without failing here.
TEST(CliInfo, DescribesTheSampleModel) {
    RunResult run = RunVorbix({"info", VORBIX_SAMPLE});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const char* expected[] = {
        "Layers:   4 inputs, 5 hidden units, 1 output\n",
        "Options:  0x8: direct input-output weights\n",
        "Titles:   Reactor_yield Synthetic Seed_1234 make_sample.py\n",
        "Inputs:\n  index name      name2      code  scale            offset\n",
        "  0     Temp      degC          I  0.01             -150\n",
        "  1     Pressure  bar           I  0.11111111       -1\n",
        "  3     Time      minutes       I  0.009090909      -10\n",
        "Outputs:\n",
        "  0     Yield     percent       O  0.017399626      -26.74375\n",
        "Patterns: 200 of 200 training, 50 of 50 test present\n",
    };
    // Each piece is searched for on its own, so the order of the pieces in the output is not
    // tested. Pieces that span two lines do fix how those lines follow each other.
    for (const char* line : expected)
        EXPECT_TRUE(Contains(run.out, line)) << line << "\n" << run.out;
}

TEST(CliInfo, NamesTheOptionsInWords) {
    struct Case {
        int options;
        const char* line;
    };
    // The words are chosen bit by bit: 0x1808 is 0x8 + 0x800 + 0x1000 and gives three phrases in
    // rising order of the bits. 0x9 is 0x8 + 0x1, and the bit without a phrase is reported as a
    // number at the end.
    const Case cases[] = {
        {0, "Options:  0x0: none\n"},
        {0x800, "Options:  0x800: quadratic terms in the hidden layer\n"},
        {0x1808, "Options:  0x1808: direct input-output weights, quadratic terms in the hidden "
                 "layer, quadratic terms in the output layer\n"},
        {0x9, "Options:  0x9: direct input-output weights, other bits 0x1 (not used)\n"},
    };
    for (const Case& c : cases) {
        RunResult run = RunVorbix({"info", WriteModel(TinyModelText(c.options))});
        EXPECT_TRUE(Contains(run.out, c.line)) << run.out;
        // The options do not affect the pattern counts, which stay those of the tiny model in each
        // case.
        EXPECT_TRUE(Contains(run.out, "Patterns: 2 of 2 training, 1 of 1 test present\n"))
            << run.out;
    }
}

// The numbers of the check line for one pattern set and output: rmse and largest error in
// network units, then in data units.
std::vector<double> CheckFigures(const std::string& out, const std::string& set) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // The space after the set name makes the whole first word match. The count lines at the
        // top start with a number, as in "2 of 2 training patterns present", and so are passed
        // over.
        if (line.compare(0, set.size() + 1, set + " ") != 0)
            continue;
        std::istringstream fields(line);
        std::string name, output;
        int patterns = 0;
        std::vector<double> figures(4);
        // The fields are split at white space, so this works for output names without spaces. On a
        // row for an empty set, "training - 0", reading stops after the count and the four figures
        // stay 0.
        fields >> name >> output >> patterns >> figures[0] >> figures[1] >> figures[2] >>
            figures[3];
        // The first matching row wins, so for a model with several outputs these are the figures
        // of the first one listed.
        return figures;
    }
    // An empty result means that the set has no row. Callers check for a size of 4 before they
    // index the figures.
    return {};
}

// Every pattern of the tiny model has the network inputs 0.25 and 0.5, so the output is the
// worked example's.
const double kTinyOutput = 0.825758278f;

// The tiny model's training targets are 0.8 and 0.9 in network units.
double TinyTrainingRmse() {
    // The errors are about 0.025758 and -0.074242. Their squares sum to 0.006175, half of that is
    // 0.003088, and the root is about 0.05557. The targets are float constants, like the network
    // output, and are widened to double for the subtraction.
    const double train[] = {kTinyOutput - 0.8f, kTinyOutput - 0.9f};
    return std::sqrt((train[0] * train[0] + train[1] * train[1]) / 2);
}

TEST(CliCheck, ErrorsOfTheStoredPatterns) {
    RunResult run = RunVorbix({"check", WriteModel(TinyModelText())});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const double output = kTinyOutput;
    // The second training row has the larger error, 0.074242 in size but negative, hence the fabs
    // on train[1] below.
    const double train[] = {output - 0.8f, output - 0.9f};
    const double trainRmse = TinyTrainingRmse();
    // The test target 1.7 is 0.85 in network units, which gives an error of about 0.024242. With
    // one row the root mean square and the largest error are the same number.
    const double testError = std::fabs(output - 0.85f);
    struct Case {
        const char* set;
        double rmse;
        double largest;
    };
    const Case cases[] = {{"training", trainRmse, std::fabs(train[1])},
                          {"test", testError, testError}};
    for (const Case& c : cases) {
        std::vector<double> figures = CheckFigures(run.out, c.set);
        // A missing row must end the test here, because the lines below index the figures.
        ASSERT_EQ(figures.size(), 4u) << run.out;
        // Printed with six significant digits.
        EXPECT_NEAR(figures[0], c.rmse, 1e-5 * c.rmse) << c.set;
        // Rounding to six significant digits shifts a value by at most 5 parts in a million, so a
        // relative tolerance of 1e-5 leaves room for it.
        EXPECT_NEAR(figures[1], c.largest, 1e-5 * c.largest) << c.set;
        // The output column's scale 0.5: data-unit errors are twice the network-unit errors.
        EXPECT_NEAR(figures[2], 2 * c.rmse, 2e-5 * c.rmse) << c.set;
        // The tolerance doubles together with the value, so the relative limit is still 1e-5. For
        // the training set the expected value is about 0.148484.
        EXPECT_NEAR(figures[3], 2 * c.largest, 2e-5 * c.largest) << c.set;
    }
    // The count 2 after the output name shows that both training rows went into the figures.
    EXPECT_TRUE(Contains(run.out, "training  Gamma            2  ")) << run.out;
}

TEST(CliCheck, SampleModelMatchesItsGeneratorsErrors) {
    RunResult run = RunVorbix({"check", VORBIX_SAMPLE});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // make_sample.py reports the root mean square error in percent: 0.629 and 0.670.
    std::vector<double> training = CheckFigures(run.out, "training");
    // Figures 2 and 3 are in data units, which for the sample's output column are percent, the
    // unit the generator reports in.
    std::vector<double> test = CheckFigures(run.out, "test");
    ASSERT_EQ(training.size(), 4u) << run.out;
    ASSERT_EQ(test.size(), 4u) << run.out;
    EXPECT_NEAR(training[2], 0.629, 0.002);
    EXPECT_NEAR(test[2], 0.670, 0.002);
    // The largest error can equal the root mean square only if all errors have the same size,
    // which is not so for the sample.
    EXPECT_GT(training[3], training[2]);
}

TEST(CliCheck, SetsWithoutPatternsAreShownEmpty) {
    // This model holds no pattern rows, and its check still succeeds: nothing was declared, so
    // nothing is missing.
    const std::string model = WriteModel(RenderEnn(MinimalModel(2, 2, 1)));
    RunResult run = RunVorbix({"check", model});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The line break in front ties the match to the start of a line, and the one at the end shows
    // that no figures follow the 0.
    EXPECT_TRUE(Contains(run.out, "\ntraining  -                0\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "\ntest      -                0\n")) << run.out;
}

TEST(CliInfoCheck, PatternsTheFileHoldsAgainstThoseItDeclares) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* what;
        // A lambda without captures converts to this plain function pointer. It edits the lines in
        // place before they are rendered into a file.
        void (*change)(Lines* lines);
        const char* counts;   // the first lines of check
        const char* patterns; // the line of info
        int exitStatus;
        std::vector<std::string> messages; // on stderr, each behind "vorbix: MODEL "
        double trainingRmse;               // 0: the set shows '-' and no figures
        double testRmse;
    };
    // About 0.024242, the error of the one test row whenever that row is left unchanged.
    const double testError = std::fabs(kTinyOutput - 0.85f);
    const Case cases[] = {
        {"every declared row present",
         [](Lines*) {},
         "2 of 2 training patterns present\n1 of 1 test patterns present\n",
         "Patterns: 2 of 2 training, 1 of 1 test present\n",
         0,
         {},
         TinyTrainingRmse(),
         testError},
        // The figures are those of the two rows present, not of four with two zero patterns.
        {"training rows short",
         [](Lines* lines) { ReplaceLine(lines, "D1", DataHeader(2, 3, 4, 2, 1)); },
         "2 of 4 training patterns present\n1 of 1 test patterns present\n",
         "Patterns: 2 of 4 training, 1 of 1 test present\n",
         3,
         {"holds 2 of 4 training patterns"},
         TinyTrainingRmse(),
         testError},
        {"test rows declared, none present",
         [](Lines* lines) {
             // The number on the D8 line is the declared count of test rows. Raising it to 3 and
             // removing the T line gives "0 of 3".
             ReplaceLine(lines, "D8", "D8 3");
             RemoveLines(lines, "T ");
         },
         "2 of 2 training patterns present\n0 of 3 test patterns present\n",
         "Patterns: 2 of 2 training, 0 of 3 test present\n",
         3,
         {"holds 0 of 3 test patterns"},
         TinyTrainingRmse(),
         0},
        {"both sets short",
         [](Lines* lines) {
             // The third argument of DataHeader is the declared count of training rows; the two M
             // lines stay in place, which gives "2 of 200".
             ReplaceLine(lines, "D1", DataHeader(2, 3, 200, 2, 1));
             ReplaceLine(lines, "D8", "D8 50");
             RemoveLines(lines, "T ");
         },
         "2 of 200 training patterns present\n0 of 50 test patterns present\n",
         "Patterns: 2 of 200 training, 0 of 50 test present\n",
         3,
         {"holds 2 of 200 training patterns", "holds 0 of 50 test patterns"},
         TinyTrainingRmse(),
         0},
        {"no rows declared",
         [](Lines* lines) {
             // The rows go away together with their declarations, so the counts agree at 0 of 0
             // and the status stays 0.
             ReplaceLine(lines, "D1", DataHeader(2, 3, 0, 2, 1));
             RemoveLines(lines, "M ");
             RemoveLines(lines, "D8");
             RemoveLines(lines, "T ");
         },
         "0 of 0 training patterns present\n0 of 0 test patterns present\n",
         "Patterns: 0 of 0 training, 0 of 0 test present\n",
         0,
         {},
         0,
         0},
        // A negative count declares no set: shown as 0 declared, and nothing is missing.
        {"negative counts, no rows",
         [](Lines* lines) {
             // Both counts are negative here and both sets are without rows, so neither set may
             // cause a message or status 3.
             ReplaceLine(lines, "D1", DataHeader(2, 3, -5, 2, 1));
             ReplaceLine(lines, "D8", "D8 -3");
             RemoveLines(lines, "M ");
             RemoveLines(lines, "T ");
         },
         "0 of 0 training patterns present\n0 of 0 test patterns present\n",
         "Patterns: 0 of 0 training, 0 of 0 test present\n",
         0,
         {},
         0,
         0},
        {"negative training count, test rows checked",
         [](Lines* lines) {
             // The test row follows a training set that is declared negative and has no rows. Its
             // error must still come out as the usual one, so the training count must not shift
             // where the test rows are stored or read.
             ReplaceLine(lines, "D1", DataHeader(2, 3, -1, 2, 1));
             RemoveLines(lines, "M ");
         },
         "0 of 0 training patterns present\n1 of 1 test patterns present\n",
         "Patterns: 0 of 0 training, 1 of 1 test present\n",
         0,
         {},
         0,
         testError},
        {"negative test count, training rows checked",
         [](Lines* lines) {
             // This is the smallest 32-bit int. Its negation does not fit in an int, so it is the
             // extreme case for code that handles negative counts.
             ReplaceLine(lines, "D8", "D8 -2147483648");
             RemoveLines(lines, "T ");
         },
         "2 of 2 training patterns present\n0 of 0 test patterns present\n",
         "Patterns: 2 of 2 training, 0 of 0 test present\n",
         0,
         {},
         TinyTrainingRmse(),
         0},
        // A file that ends inside its last row completes the row with the last number read
        // (the target 1.5, 0.75 in network units): the row is present.
        {"file ends inside the last row",
         [](Lines* lines) { ReplaceLine(lines, "T ", "T 0.5 1.5"); },
         "2 of 2 training patterns present\n1 of 1 test patterns present\n",
         "Patterns: 2 of 2 training, 1 of 1 test present\n",
         0,
         {},
         TinyTrainingRmse(),
         std::fabs(kTinyOutput - 0.75f)},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh lines, because the change works in place and would otherwise
        // carry over to the next case.
        Lines lines = TinyModelLines();
        c.change(&lines);
        // The path is kept because the expected messages name the model file.
        const std::string model = WriteModel(RenderEnn(lines));
        RunResult run = RunVorbix({"check", model});
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.what << "\n" << run.err;
        EXPECT_EQ(run.out.rfind(c.counts, 0), 0u) << c.what << "\n" << run.out;
        // The expected stderr is put together in the order of the list, training before test, and
        // is compared as a whole. A case without messages therefore requires an empty stderr.
        std::string messages;
        for (const std::string& message : c.messages)
            messages += "vorbix: " + model + " " + message + "\n";
        EXPECT_EQ(run.err, messages) << c.what;
        // A set with rows shows them all (two training rows, one test row); one without shows
        // '-' and 0.
        const struct {
            // An expected error of 0 doubles as the mark for an empty set. That works because no
            // set with rows in this table has an error of exactly 0.
            const char* set;
            double rmse;
            const char* rowStart;
        } sets[] = {
            {"training", c.trainingRmse,
             c.trainingRmse != 0 ? "\ntraining  Gamma            2  "
                                 : "\ntraining  -                0\n"},
            {"test", c.testRmse,
             c.testRmse != 0 ? "\ntest      Gamma            1  "
                             : "\ntest      -                0\n"},
        };
        for (const auto& set : sets) {
            EXPECT_TRUE(Contains(run.out, set.rowStart)) << c.what << "\n" << run.out;
            // An empty set has no figures to compare; its row was already checked by the text
            // above.
            if (set.rmse == 0)
                continue;
            std::vector<double> figures = CheckFigures(run.out, set.set);
            ASSERT_EQ(figures.size(), 4u) << c.what << "\n" << run.out;
            // The first figure, the root mean square error in network units, is enough to show
            // that absent rows were not counted. Two extra rows of zeros would change both the sum
            // and the divisor.
            EXPECT_NEAR(figures[0], set.rmse, 1e-5 * set.rmse) << c.what << " " << set.set;
        }

        // Info reads the same file but judges it less strictly: it shows the shortfall in its
        // counts and exits with 0 where check exits with 3.
        RunResult info = RunVorbix({"info", model});
        EXPECT_EQ(info.exitStatus, 0) << c.what << "\n" << info.err;
        EXPECT_TRUE(Contains(info.out, c.patterns)) << c.what << "\n" << info.out;
    }
}

// A file that cannot be loaded gives status 1 from both commands, apart from the 3 that check uses
// for a file that loads but lacks rows.
TEST(CliInfoCheck, FileThatDoesNotLoadExitsWithOne) {
    const std::string bad = WriteModel("P00 4\nP01 0 0 0\n");
    for (const char* command : {"info", "check"}) {
        RunResult run = RunVorbix({command, bad});
        EXPECT_EQ(run.exitStatus, 1) << command;
        // Nothing may reach stdout before the load has succeeded, so a script reading it gets no
        // partial report.
        EXPECT_EQ(run.out, "") << command;
        // The reason after the colon is left open, so its wording can change without breaking this
        // test.
        EXPECT_TRUE(Contains(run.err, "vorbix: cannot load " + bad + ": ")) << run.err;
    }
}

} // namespace

namespace {

TEST(CliVersion, CommandAndOptionPrintTheBuildsVersion) {
    for (const char* how : {"--version", "version"}) {
        RunResult run = RunVorbix({how});
        // The expected text is built from the same version macro that the build supplies, so a new
        // version needs no edit here.
        EXPECT_EQ(run.out, std::string("vorbix ") + VORBIX_VERSION + "\n") << how;
        EXPECT_EQ(run.err, "") << how;
        EXPECT_EQ(run.exitStatus, 0) << how;
    }
}

TEST(CliInfo, TrainingRangesInDataUnits) {
    RunResult run = RunVorbix({"info", VORBIX_SAMPLE});
    EXPECT_TRUE(Contains(run.out, "Training ranges of the inputs (data units):\n"
                                  "  0     Temp      150.9 .. 249.3\n"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "  3     Time      10.2 .. 119.5\n")) << run.out;
    // Without training rows there is no smallest or largest value, and the input's row shows '-'
    // instead of a range.
    RunResult none = RunVorbix({"info", WriteModel(RenderEnn(MinimalModel(2, 2, 1)))});
    EXPECT_TRUE(Contains(none.out, "  0     name1     -\n")) << none.out;
}

// The JSON forms hold the facts of the text forms; checked by the texts of their members.
TEST(CliInfoCheck, JsonFormsHoldTheSameFacts) {
    const std::string model = WriteModel(TinyModelText());
    RunResult info = RunVorbix({"info", model, "--json"});
    EXPECT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_EQ(info.out.front(), '{');
    EXPECT_EQ(info.out.substr(info.out.size() - 2), "}\n");
    // The one line break is the last character, as checked just above, so the whole object stands
    // on a single line.
    EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 1);
    // The parts are compared as plain text, so the order of the members and the absence of spaces
    // matter. Both training rows have the inputs 0.5 and 1.5, which is why each minimum equals its
    // maximum. These are data units: the second input would be 0.5 in network units.
    for (const char* part :
         {"\"inputs\":2,\"hidden\":1,\"outputs\":1", "\"titles\":[\"Tiny\",\"fixture\"",
          "{\"index\":0,\"name\":\"Alpha\",\"name2\":\"a_unit\",\"code\":\"I\",\"scale\":0.5,"
          "\"offset\":0,\"training_min\":0.5,\"training_max\":0.5}",
          "\"training_min\":1.5,\"training_max\":1.5}",
          "\"patterns\":{\"training\":{\"present\":2,\"declared\":2},\"test\":{\"present\":1,"
          "\"declared\":1}}"})
        EXPECT_TRUE(Contains(info.out, part)) << part << "\n" << info.out;

    RunResult check = RunVorbix({"check", model, "--json"});
    EXPECT_EQ(check.exitStatus, 0) << check.err;
    for (const char* part :
         {"{\"set\":\"training\",\"present\":2,\"declared\":2,\"outputs\":[{\"output\":\"Gamma\","
          "\"rmse_net\":",
          "{\"set\":\"test\",\"present\":1,\"declared\":1,\"outputs\":[{\"output\":\"Gamma\"",
          // One test pattern: its targets do not vary, so R2 has no value.
          "\"r2\":null}]}]}\n"})
        EXPECT_TRUE(Contains(check.out, part)) << part << "\n" << check.out;
    // Training targets 0.8 and 0.9 around their mean 0.85, outputs 0.825758278 for both.
    const double spread = 2 * 0.05 * 0.05;
    const double rmse = TinyTrainingRmse();
    // Twice the squared rmse is the sum of the two squared errors, 0.006175. Divided by 0.005 this
    // is about 1.23506, so R2 is about -0.23506: the network fits these targets worse than their
    // mean would.
    const double r2 = 1.0 - 2 * rmse * rmse / spread;
    // The first match belongs to the training set, which is written before the test set. The test
    // set's value is null and could not be read as a number.
    const size_t at = check.out.find("\"r2\":");
    ASSERT_NE(at, std::string::npos);
    // The search text is five characters long, so the number starts at + 5; stod stops at the
    // first character that cannot belong to it.
    EXPECT_NEAR(std::stod(check.out.substr(at + 5)), r2, 1e-5);
    RunResult text = RunVorbix({"check", model});
    EXPECT_TRUE(Contains(text.out, "MaxAbs(data) R2\n")) << text.out;
}

} // namespace
