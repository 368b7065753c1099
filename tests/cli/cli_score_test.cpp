// vorbix score: separators, headers, standard input, malformed rows and the progress bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/number_parsing.h"
#include "cli/result_text.h"
#include "cli_fixtures.h"
#include "import/load_net.h"
#include "model/evaluate.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/temp_files.h"
#include "vorbix_runner.h"

namespace {

// The tiny model's result for the data inputs 0.5 and 1.5 (see cli_fixtures.h).
const std::string kResult = "1.65151656\n";

class CliScore : public ::testing::Test {
  protected:
    // googletest builds a new fixture for each test, so every test writes its own model file.
    std::string model_ = WriteModel(TinyModelText());
};

// The tiny model's inputs are named Alpha and Beta: a header of those names picks the columns by
// name and says so; a blank line gives an empty output row.
TEST_F(CliScore, ReadsEverySeparatorHeaderAndBlankLine) {
    const std::string byName = "vorbix: inputs by name: Alpha=1, Beta=2\n";
    struct Case {
        const char* what;
        std::string rows;
        std::string out;
        std::string err;
    };
    // The header is looked for in the first line that is not blank. In the case with blank lines,
    // the one before the header and the one behind it each give an empty row, the header itself
    // gives none, and the line of three blanks counts as blank too. A file with only a header
    // still reports the names but prints no row.
    const Case cases[] = {
        {"comma with header", "Alpha,Beta\n0.5,1.5\n0.5,1.5\n", kResult + kResult, byName},
        {"comma with blanks around fields", "0.5 , 1.5\n", kResult, ""},
        {"semicolon", "Alpha;Beta\n0.5;1.5\n", kResult, byName},
        {"tab", "Alpha\tBeta\n0.5\t1.5\n", kResult, byName},
        {"runs of blanks", "Alpha  Beta\n  0.5   1.5  \n", kResult, byName},
        {"header of other names", "A,B\n0.5,1.5\n", kResult, ""},
        {"no header", "0.5,1.5\n", kResult, ""},
        {"quoted header", "\"Alpha\",\"Beta\"\n0.5,1.5\n", kResult, byName},
        {"CRLF line ends", "Alpha,Beta\r\n0.5,1.5\r\n", kResult, byName},
        {"no final line end", "0.5,1.5\n0.5,1.5", kResult + kResult, ""},
        {"blank lines give empty rows", "\nAlpha,Beta\n\n0.5,1.5\n   \n0.5,1.5\n",
         "\n\n" + kResult + "\n" + kResult, byName},
        {"only a header", "Alpha,Beta\n", "", byName},
        {"empty input", "", "", ""},
    };
    for (const Case& c : cases) {
        RunResult run = RunVorbix({"score", model_, WriteTempFile("rows.csv", c.rows)});
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(run.exitStatus, 0) << c.what;
    }
}

TEST_F(CliScore, ReadsStandardInputWhenRowsIsDashOrAbsent) {
    RunOptions options;
    options.stdinText = "Alpha,Beta\n0.5,1.5\n";
    // The "-" and the missing argument must mean the same. The size in the failure text tells them
    // apart: 3 with the dash, 2 without.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"score", model_, "-"},
                                                 std::vector<std::string>{"score", model_}}) {
        RunResult run = RunVorbix(args, options);
        EXPECT_EQ(run.out, kResult) << args.size();
        EXPECT_EQ(run.exitStatus, 0);
    }
}

TEST_F(CliScore, SampleRowsGiveTheResultsOfTheGenerator) {
    std::string rows = "Temp,Pressure,Catalyst,Time\n";
    std::string expected;
    for (const SampleRow& row : kSampleRows) {
        rows += std::string(row.inputs[0]) + "," + row.inputs[1] + "," + row.inputs[2] + "," +
                row.inputs[3] + "\n";
        expected += std::string(row.result) + "\n";
    }
    // Only the results and the status are compared here. The status stays 0 although one sample
    // row lies outside the training range, since that is a warning and not a failed row.
    RunResult run = RunVorbix({"score", VORBIX_SAMPLE, WriteTempFile("rows.csv", rows)});
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(CliScore, BadRowsGiveATextAndAMessageAndScoringGoesOn) {
    struct Case {
        const char* what;
        std::string rows;
        std::string out;
        std::string err;
    };
    // The first line counts as a header only if no field starts like a number, so -.5x,Beta is a
    // row, and only its first bad field is reported. A bad field is noticed before the number of
    // fields: 0.5,,1.5 has three fields for two inputs but gives #VALUE! and not ErrPI. The escape
    // character is shown as '?', so the text of a file cannot control the terminal.
    const Case cases[] = {
        {"text field", "Alpha,Beta\n0.5,1.5\n0.5,abc\n0.5,1.5\n", kResult + "#VALUE!\n" + kResult,
         "vorbix: inputs by name: Alpha=1, Beta=2\n"
         "vorbix: line 3, field 2: not a number: \"abc\"\n"
         "vorbix: 3 rows: 2 scored, 1 #VALUE!\n"},
        {"empty field", "0.5,,1.5\n0.5,1.5\n", "#VALUE!\n" + kResult,
         "vorbix: line 1, field 2: empty field\nvorbix: 2 rows: 1 scored, 1 #VALUE!\n"},
        {"decimal comma in a row that also has a decimal point", "0,5;1.5\n", "#VALUE!\n",
         "vorbix: line 1, field 1: not a number: \"0,5\"\nvorbix: 1 row: 0 scored, 1 #VALUE!\n"},
        {"first line with a field that starts like a number is a row", "-.5x,Beta\n", "#VALUE!\n",
         "vorbix: line 1, field 1: not a number: \"-.5x\"\nvorbix: 1 row: 0 scored, 1 #VALUE!\n"},
        {"first line mixing numbers and text is a row", "0.5,Beta\n", "#VALUE!\n",
         "vorbix: line 1, field 2: not a number: \"Beta\"\nvorbix: 1 row: 0 scored, 1 #VALUE!\n"},
        {"infinite value", "0.5,inf\n", "#VALUE!\n",
         "vorbix: line 1, field 2: not a number: \"inf\"\nvorbix: 1 row: 0 scored, 1 #VALUE!\n"},
        {"control characters are not echoed", "0.5,\x1b[2J\n", "#VALUE!\n",
         "vorbix: line 1, field 2: not a number: \"?[2J\"\nvorbix: 1 row: 0 scored, 1 #VALUE!\n"},
        {"too few numbers", "0.5,1.5\n0.5\n0.5,1.5\n", kResult + "ErrPI\n" + kResult,
         "vorbix: line 2: 1 field, the model has 2 inputs\nvorbix: 3 rows: 2 scored, 1 ErrPI\n"},
        {"too many numbers", "0.5,1.5,7\n", "ErrPI\n",
         "vorbix: line 1: 3 fields, the model has 2 inputs\nvorbix: 1 row: 0 scored, 1 ErrPI\n"},
    };
    for (const Case& c : cases) {
        RunResult run = RunVorbix({"score", model_, WriteTempFile("rows.csv", c.rows)});
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        // One bad row is enough for status 1, even when the other rows were scored.
        EXPECT_EQ(run.exitStatus, 1) << c.what;
    }
}

// Files as spreadsheet programs save them: a UTF-8 byte-order mark, CR LF or CR alone as line
// ends. Rows of a single column, so a first row taken for a header would move every result up.
TEST_F(CliScore, ByteOrderMarkAndEveryLineEnd) {
    const std::string model = WriteModel(OneInputModelText());
    // Four places for three results, so that the index is the input value; place 0 stays empty.
    std::string result[4];
    for (int x = 1; x <= 3; ++x)
        result[x] = RunVorbix({"eval", model, std::to_string(x)}).out;
    // The three results must differ, or a lost, repeated or shifted row could still give the
    // expected text.
    ASSERT_NE(result[1], result[2]);
    ASSERT_NE(result[2], result[3]);
    const std::string all = result[1] + result[2] + result[3];
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        std::string rows;
        std::string out;
        std::string err; // "ROWS" stands for the name of the input
    };
    // CR LF is one line end, but LF CR is two. In the case with all kinds of blank lines, the
    // "\n\n\r" behind the 2 ends its line and adds two blank ones. The UTF-16 texts need their
    // length given because they hold NUL bytes, at which a plain literal would end; "\0001" is a
    // NUL followed by the digit 1.
    const Case cases[] = {
        {"byte-order mark, one column", bom + "1\n2\n3\n", all, ""},
        {"byte-order mark and header", bom + "x\n1\n2\n3\n", all, ""},
        {"byte-order mark, CR LF, no final line end", bom + "x\r\n1\r\n2\r\n3", all, ""},
        {"CR alone", "x\r1\r2\r3\r", all, ""},
        {"CR alone, no header, no final line end", "1\r2\r3", all, ""},
        {"CR LF", "x\r\n1\r\n2\r\n3\r\n", all, ""},
        {"mixed line ends", "x\n1\r\n2\r3\n", all, ""},
        {"blank lines of every kind give empty rows", "\r\n1\r\r2\n\n\r3\r\n\r",
         "\n" + result[1] + "\n" + result[2] + "\n\n" + result[3] + "\n", ""},
        {"line numbers count CR-ended lines", "x\r1\r\nabc\r3\n",
         result[1] + "#VALUE!\n" + result[3],
         "vorbix: line 3, field 1: not a number: \"abc\"\nvorbix: 3 rows: 2 scored, 1 #VALUE!\n"},
        {"a byte-order mark after the start is a bad field", "1\n" + bom + "2\n3\n",
         result[1] + "#VALUE!\n" + result[3],
         "vorbix: line 2, field 1: not a number: \"" + bom +
             "2\"\n"
             "vorbix: 3 rows: 2 scored, 1 #VALUE!\n"},
        {"UTF-16LE with byte-order mark", std::string("\xFF\xFEx\0\r\0\n\0001\0", 10), "",
         "vorbix: ROWS is UTF-16 text; save it as CSV UTF-8 or as plain CSV\n"},
        {"UTF-16BE with byte-order mark", std::string("\xFE\xFF\0x\0\r\0\n\0001", 10), "",
         "vorbix: ROWS is UTF-16 text; save it as CSV UTF-8 or as plain CSV\n"},
        {"UTF-16LE without byte-order mark", std::string("1\0\n\0002\0", 6), "",
         "vorbix: ROWS has NUL bytes in its first line, as UTF-16 text has; save it as CSV UTF-8 "
         "or as plain CSV\n"},
        {"UTF-16BE without byte-order mark", std::string("\0001\0\n\0002", 6), "",
         "vorbix: ROWS has NUL bytes in its first line, as UTF-16 text has; save it as CSV UTF-8 "
         "or as plain CSV\n"},
        {"UTF-16LE starting with a line end", std::string("\r\0\n\0001\0", 6), "",
         "vorbix: ROWS has NUL bytes in its first line, as UTF-16 text has; save it as CSV UTF-8 "
         "or as plain CSV\n"},
    };
    for (const Case& c : cases) {
        // In these cases a message is printed only when a row or the whole input fails, so an
        // empty expected text also means status 0.
        int status = c.err.empty() ? 0 : 1;
        const std::string path = WriteTempFile("rows.csv", c.rows);
        RunResult named = RunVorbix({"score", model, path});
        RunOptions piped;
        piped.stdinText = c.rows;
        // The same bytes go through standard input, which must give the same results as the named
        // file; only the name in the messages differs.
        RunResult fromStdin = RunVorbix({"score", model}, piped);
        // The pairs hold pointers, so the loop looks at both results without copying them.
        for (const auto& [run, name] :
             {std::pair{&named, path}, std::pair{&fromStdin, std::string("standard input")}}) {
            std::string err = c.err;
            // Only the UTF-16 messages name the input. The others have no placeholder and are
            // compared unchanged.
            if (size_t at = err.find("ROWS"); at != std::string::npos)
                err.replace(at, 4, name);
            EXPECT_EQ(run->out, c.out) << c.what << " from " << name;
            EXPECT_EQ(run->err, err) << c.what << " from " << name;
            EXPECT_EQ(run->exitStatus, status) << c.what << " from " << name;
        }
    }
}

TEST_F(CliScore, OverlongLineIsReportedWithoutBeingKept) {
    std::string rows = "0.5,1.5\n" + std::string(1 << 21, '7') + "\n0.5,1.5\n";
    RunResult run = RunVorbix({"score", model_, WriteTempFile("rows.csv", rows)});
    EXPECT_EQ(run.out, kResult + "#VALUE!\n" + kResult);
    EXPECT_EQ(run.err, "vorbix: line 2: longer than 1048576 characters, not evaluated\n"
                       "vorbix: 3 rows: 2 scored, 1 #VALUE!\n");
    EXPECT_EQ(run.exitStatus, 1);
}

TEST_F(CliScore, FailuresBeforeTheFirstRow) {
    const std::string rows = WriteTempFile("rows.csv", "0.5,1.5\n");
    RunResult missingRows = RunVorbix({"score", model_, rows + ".absent"});
    EXPECT_EQ(missingRows.out, "");
    // Only the start is compared, because the reason that follows comes from the system.
    EXPECT_NE(missingRows.err.find("vorbix: cannot open " + rows + ".absent: "), std::string::npos);
    EXPECT_EQ(missingRows.exitStatus, 1);

    // Opening a directory can succeed on some systems and only reading it fail, so it is tested
    // apart from the missing file.
    const std::string dir = MakeTempDir("cli_rows");
    RunResult directory = RunVorbix({"score", model_, dir});
    EXPECT_EQ(directory.out, "");
    EXPECT_EQ(directory.err, "vorbix: cannot read " + dir + ": it is a directory\n");
    EXPECT_EQ(directory.exitStatus, 1);

    // The rows file is a good one, so only the model can be the cause. Unlike the two failures
    // above, this one also puts an error text on standard output.
    RunResult badModel = RunVorbix({"score", WriteModel("P00 5\n"), rows});
    EXPECT_EQ(badModel.out, "ErrNF\n");
    EXPECT_NE(badModel.err.find("vorbix: cannot load "), std::string::npos);
    EXPECT_EQ(badModel.exitStatus, 1);
}

TEST_F(CliScore, MemoryDoesNotGrowWithTheRowCount) {
    // Each row has 8 bytes, so the smaller file has 1200000 bytes, more than the longest line that
    // is accepted.
    auto rowsOf = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "0.5,1.5\n";
        return WriteTempFile("rows.csv", text);
    };
    // Both files are larger than the line buffer, so it is fully in use in both runs.
    RunOptions watch;
    watch.watchMemory = true;
    RunResult small = RunVorbix({"score", model_, rowsOf(150000)}, watch);
    RunResult large = RunVorbix({"score", model_, rowsOf(600000)}, watch);
    ASSERT_EQ(small.exitStatus, 0);
    ASSERT_EQ(large.exitStatus, 0);
    // The size of the output shows that all 600000 rows were scored, so a low peak cannot come
    // from a run that stopped early.
    ASSERT_EQ(large.out.size(), 600000 * kResult.size());
    // Keeping the 3.6 MB of extra rows or their results would show here.
    ASSERT_GT(small.peakResidentKb, 0);
    EXPECT_LT(large.peakResidentKb - small.peakResidentKb, 1024)
        << small.peakResidentKb << " kB then " << large.peakResidentKb << " kB";
}

TEST_F(CliScore, ProgressBarOnlyForAFileWithATerminal) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "0.5,1.5\n";
    const std::string rows = WriteTempFile("rows.csv", text);

    RunOptions terminal;
    terminal.stderrOnTerminal = true;
    RunResult shown = RunVorbix({"score", model_, rows}, terminal);
    EXPECT_EQ(shown.exitStatus, 0);
    // Only parts of the bar are looked for, since how often it is redrawn depends on the run.
    EXPECT_NE(shown.err.find("rows"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("%"), std::string::npos) << shown.err;
    // The bar goes to standard error alone: the results keep their exact size of 11 bytes for each
    // row.
    EXPECT_EQ(shown.out.size(), 5000 * kResult.size());

    // The terminal stays the same and only the source of the rows changes, so the empty error text
    // is due to standard input.
    terminal.stdinText = text;
    RunResult fromStdin = RunVorbix({"score", model_}, terminal);
    EXPECT_EQ(fromStdin.err, "");
    EXPECT_EQ(fromStdin.out.size(), 5000 * kResult.size());

    RunResult piped = RunVorbix({"score", model_, rows});
    EXPECT_EQ(piped.err, "");
}

} // namespace

namespace {

// The result line that `vorbix eval` prints for these numbers, computed here by the plain pass.
std::string PlainResultLine(CNeural* net, const std::vector<double>& values) {
    // With no layout set, the evaluation takes the plain pass. The pointer is kept here and put
    // back right after the call, so the caller gets its net back unchanged.
    ComputeLayout* layout = net->layout;
    net->layout = nullptr;
    double value = 0.0;
    const EvalStatus status =
        EvaluateNumbers(net, values.data(), static_cast<int>(values.size()), &value);
    net->layout = layout;
    // The same text function serves numbers and errors, so a row with a wrong count of values
    // gives its ErrPI line here too.
    return std::string(DescribeResult(status, value).text) + "\n";
}

// A 6-20-2 network with direct weights (the tile pass computes it row by row, the batch pass in
// blocks): weights from a fixed sequence, input columns with their own scales.
std::vector<std::string> BlockModelLines() {
    constexpr int kIn = 6, kHid = 20, kOut = 2;
    std::vector<std::string> lines = MinimalModel(kIn, kHid, kOut);
    ReplaceLine(&lines, "P01", ParamLines(4, kOptDirect)[1]);
    // The lambda carries this state on from call to call, so the order of the calls decides which
    // weights each section gets. Swapping two of them would make another network.
    uint64_t state = 5;
    auto values = [&state](int count, double scale) {
        std::vector<double> v;
        for (int k = 0; k < count; ++k) {
            // The product wraps around at 64 bits, which is defined for unsigned numbers and gives
            // the same sequence on every machine.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // The upper 53 bits times 2^-53 give a number from 0 to below 1; less 0.5 and times
            // the scale, a scale of 2.0 gives weights from -1 to below 1.
            v.push_back((static_cast<double>(state >> 11) * 0x1p-53 - 0.5) * scale);
        }
        return v;
    };
    // Each section is put in front of N99, so the sections stand in the order of these calls. The
    // counts follow from the layer sizes: 120, 20, 40, 2 and 12 values.
    InsertBefore(&lines, "N99", Section("N2", values(kHid * kIn, 2.0)));
    InsertBefore(&lines, "N99", Section("N3", values(kHid, 1.0)));
    InsertBefore(&lines, "N99", Section("N4", values(kOut * kHid, 2.0)));
    InsertBefore(&lines, "N99", Section("N5", values(kOut, 1.0)));
    InsertBefore(&lines, "N99", Section("N12", values(kOut * kIn, 1.0)));
    for (int i = 0; i < kIn; ++i) {
        EnnColumn column;
        column.index = i;
        // The scales run from 0.01 to 0.06 and the offsets from 0 to -250, so a pass that mixed up
        // two columns would give other results.
        column.scale = 0.01 * (i + 1);
        column.offset = -50.0 * i;
        ReplaceLine(&lines, "D6 " + std::to_string(i) + " ", Descriptor("D6", column));
    }
    return lines;
}

} // namespace

// Rows of the right count are computed in blocks; bad rows, rows of another count and the end of
// the input cut blocks at every position. Every line must be the row's own result, in order, on
// every vector path.
TEST_F(CliScore, RowsComputedInBlocksKeepTheirOrderAndTheirResults) {
    const std::string model = WriteModel(RenderEnn(BlockModelLines()));
    std::unique_ptr<CNeural> owned(LoadNet(model.c_str()));
    CNeural* net = owned.get();
    ASSERT_NE(net, nullptr);
    // The reference run takes the layout away. If the net had none to begin with, the program
    // would have no faster pass to compare with.
    ASSERT_NE(net->layout, nullptr);
    std::string rows = "A,B,C,D,E,F\n";
    std::string expected;
    std::string expectedErr;
    uint64_t state = 77;
    // The even numbers, 7 of them, become rows with a bad field, and the 5 odd ones become rows of
    // five numbers. Neighbours such as 16, 17, 18 and 90 to 93 leave no good row between two cuts,
    // while the other gaps leave runs of different lengths, from a single row up to 31.
    const int cuts[] = {3, 16, 17, 18, 40, 57, 58, 90, 91, 92, 93, 120};
    for (int line = 2; line <= 140; ++line) {
        const bool cut = std::find(std::begin(cuts), std::end(cuts), line) != std::end(cuts);
        if (cut && line % 2 == 0) {
            rows += "1,2,x,4,5,6\n";
            expected += "#VALUE!\n";
            expectedErr +=
                "vorbix: line " + std::to_string(line) + ", field 3: not a number: \"x\"\n";
            continue;
        }
        std::vector<double> values;
        std::string text;
        const int count = cut ? 5 : 6; // another count: "ErrPI"
        if (cut)
            expectedErr +=
                "vorbix: line " + std::to_string(line) + ": 5 fields, the model has 6 inputs\n";
        for (int i = 0; i < count; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double unit = static_cast<double>(state >> 11) * 0x1p-53;
            char field[32];
            // The values run from about -120 to 280, so both signs occur. They are written with 7
            // digits, which rounds them.
            std::snprintf(field, sizeof field, "%.7g", (unit - 0.3) * 400.0);
            text += (i > 0 ? "," : "") + std::string(field);
            double value = 0.0;
            // The expected result must start from the number the program will read, so the rounded
            // text is parsed back instead of using the value before rounding.
            ASSERT_TRUE(ParseNumber(field, &value));
            values.push_back(value);
        }
        rows += text + "\n";
        expected += PlainResultLine(net, values);
    }
    // Of 139 rows, 12 are cuts: 5 with another count and 7 with a bad field, which leaves 127.
    expectedErr += "vorbix: 139 rows: 127 scored, 5 ErrPI, 7 #VALUE!\n";
    const std::string file = WriteTempFile("rows.csv", rows);
    // All three paths are compared with the same text, so they have to agree with the plain pass
    // in every printed digit and not just nearly.
    for (const char* path : {"sse2", "avx2", "avx512"}) {
        RunOptions options;
        options.env = {std::string("VORBIX_VECTOR_PATH=") + path};
        RunResult run = RunVorbix({"score", model, file}, options);
        EXPECT_EQ(run.out, expected) << path;
        EXPECT_EQ(run.err, expectedErr) << path;
        EXPECT_EQ(run.exitStatus, 1) << path;
    }
}
