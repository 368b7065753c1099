// vorbix score on the tables people have: the files of spreadsheet programs, pandas and database
// exports, columns by name, kept columns, every output, the output formats, capped messages and
// training ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/quoted_fields.h"
#include "cli_fixtures.h"
#include "tests/support/enn_writer.h"
#include "tests/support/temp_files.h"
#include "vorbix_runner.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The text comes in by value, so the caller's string keeps its decimal points while the copy
// changes. Join uses it to turn a field such as 150.0 into 150,0.
std::string Replaced(std::string text, char from, char to) {
    for (char& c : text)
        c = c == from ? to : c;
    return text;
}

// The sample rows in the order Temp, Pressure, Catalyst, Time, each field through `field`.
template <typename FieldOf>
std::string SampleTable(const std::string& header, const std::string& separator,
                        const std::string& lineEnd, FieldOf field) {
    std::string text = header.empty() ? "" : header + lineEnd;
    int row = 0;
    // The row number counts from 0 and goes to `field`, so that a caller can put an index or an ID
    // in front of the numbers. Callers that need no such column leave the parameter unnamed.
    for (const SampleRow& r : kSampleRows) {
        text += field(row++, r, separator);
        text += lineEnd;
    }
    return text;
}

// The decimal point is replaced before the quotes go around the value, so both options can be
// combined. Callers ask for decimal commas only together with ';', because with ',' between
// unquoted fields 150,0 would read as two fields.
std::string Join(const SampleRow& r, const std::string& separator, bool decimalComma, bool quoted) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        std::string value = decimalComma ? Replaced(r.inputs[i], '.', ',') : r.inputs[i];
        text += (i > 0 ? separator : "") + (quoted ? "\"" + value + "\"" : value);
    }
    return text;
}

// The message names the inputs in the model's order, each with its column in the file counted from
// 1. Tables with their columns elsewhere need their own text, as the pandas and database cases
// below show.
const std::string kByName = "vorbix: inputs by name: Temp=1, Pressure=2, Catalyst=3, Time=4\n";
// Expected only where the program finds the decimal comma by itself. The case that passes
// --decimal , expects no such line.
const std::string kDecimalComma = "vorbix: reading ',' as the decimal point\n";
// The UTF-8 byte-order mark. It has to be skipped before the header is read, or the first name
// would be the mark plus "Temp" and would not match the input.
const std::string kBom = "\xEF\xBB\xBF";

// Each file holds the sample rows as a program writes them; each must give the results of the
// plain numeric file of the same numbers, byte for byte, and say how it was read.
TEST(CliScoreTables, FilesAsProgramsWriteThemScoreAsThePlainFile) {
    // Without a header there are no names to match, so this run reads the columns by position and
    // prints no line about names.
    const std::string plain =
        SampleTable("", ",", "\n", [](int, const SampleRow& r, const std::string& s) {
            return Join(r, s, false, false);
        });
    // These checks are assertions because the cases below compare with the same expected text; if
    // the plain file already fails, their results would say nothing about the file formats.
    RunResult reference = RunVorbix({"score", VORBIX_SAMPLE, WriteTempFile("plain.csv", plain)});
    ASSERT_EQ(reference.exitStatus, 0) << reference.err;
    std::string expected;
    // The expected results come from the sample data itself and not from a run of the program, so
    // an error shared by all formats would still show.
    for (const SampleRow& r : kSampleRows)
        expected += std::string(r.result) + "\n";
    ASSERT_EQ(reference.out, expected);
    // The fifth row's Temp (150.0) lies below the training patterns' 150.9.
    const std::string range =
        "vorbix: 1 row with inputs outside the training range (Temp 1); line 5\n";
    ASSERT_EQ(reference.err, range);
    const std::string rangeBehindHeader =
        "vorbix: 1 row with inputs outside the training range (Temp 1); line 6\n";

    // `options` go behind the file name on the command line, and `err` is the whole text expected
    // on standard error, so an extra message fails the case just as a missing one does.
    struct Case {
        const char* what;
        std::string rows;
        std::vector<std::string> options;
        std::string err;
    };
    const std::string header = "Temp,Pressure,Catalyst,Time";
    const Case cases[] = {
        {"Excel, CSV UTF-8 (English)",
         kBom + SampleTable(header, ",", "\r\n",
                            [](int, const SampleRow& r, const std::string& s) {
                                return Join(r, s, false, false);
                            }),
         {},
         kByName + rangeBehindHeader},
        {"Excel, CSV (European): ';' and decimal commas",
         SampleTable(
             "Temp;Pressure;Catalyst;Time", ";", "\r\n",
             [](int, const SampleRow& r, const std::string& s) { return Join(r, s, true, false); }),
         {},
         kByName + kDecimalComma + rangeBehindHeader},
        {"Excel, text (tab delimited)",
         SampleTable("Temp\tPressure\tCatalyst\tTime", "\t", "\r\n",
                     [](int, const SampleRow& r, const std::string& s) {
                         return Join(r, s, false, false);
                     }),
         {},
         kByName + rangeBehindHeader},
        {"LibreOffice, quoted texts, decimal commas given",
         SampleTable(
             "\"Temp\";\"Pressure\";\"Catalyst\";\"Time\"", ";", "\n",
             [](int, const SampleRow& r, const std::string& s) { return Join(r, s, true, false); }),
         {"--decimal", ","},
         kByName + rangeBehindHeader},
        {"LibreOffice, every field quoted",
         SampleTable(
             "\"Temp\",\"Pressure\",\"Catalyst\",\"Time\"", ",", "\n",
             [](int, const SampleRow& r, const std::string& s) { return Join(r, s, false, true); }),
         {},
         kByName + rangeBehindHeader},
        {"pandas to_csv with its index",
         SampleTable("," + header, ",", "\n",
                     [](int row, const SampleRow& r, const std::string& s) {
                         // The header starts with ',' and so has an empty first name over the
                         // index column. That column matches no input, and the four names stand in
                         // columns 2 to 5.
                         return std::to_string(row) + s + Join(r, s, false, false);
                     }),
         {},
         "vorbix: inputs by name: Temp=2, Pressure=3, Catalyst=4, Time=5\n" + rangeBehindHeader},
        {"database export: quoted, lower case, other order, an ID and the actual yield",
         SampleTable("\"id\",\"time\",\"yield\",\"temp\",\"catalyst\",\"pressure\"", ",", "\n",
                     [](int row, const SampleRow& r, const std::string&) {
                         // The fields follow the header id, time, yield, temp, catalyst, pressure,
                         // so the inputs are taken as 3, 0, 2, 1. Temp is therefore found in
                         // column 4 and Time in column 2. The fixed 50.5 under "yield" and the
                         // text IDs belong to no input and must not disturb the reading.
                         return "\"R" + std::to_string(row) + "\",\"" + r.inputs[3] +
                                "\",\"50.5\",\"" + r.inputs[0] + "\",\"" + r.inputs[2] + "\",\"" +
                                r.inputs[1] + "\"";
                     }),
         {},
         "vorbix: inputs by name: Temp=4, Pressure=6, Catalyst=5, Time=2\n" + rangeBehindHeader},
        {"names with blanks around them, blanks between the fields",
         SampleTable(" Temp   Pressure Catalyst  Time", "  ", "\n",
                     [](int, const SampleRow& r, const std::string& s) {
                         // The header has a leading blank and runs of one to three blanks, while
                         // the rows use two. A run counts as one separator and the leading blank
                         // opens no empty column, so the names are still columns 1 to 4.
                         return Join(r, s, false, false);
                     }),
         {},
         kByName + rangeBehindHeader},
        {"semicolons and decimal points",
         SampleTable("Temp;Pressure;Catalyst;Time", ";", "\n",
                     [](int, const SampleRow& r, const std::string& s) {
                         // A ';' between the fields does not by itself mean decimal commas. The
                         // numbers have points here, so the message about ',' must stay away.
                         return Join(r, s, false, false);
                     }),
         {},
         kByName + rangeBehindHeader},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"score", VORBIX_SAMPLE, WriteTempFile("rows.csv", c.rows)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = RunVorbix(args);
        // Every format is held to the same output text, so a misread digit or a shifted column in
        // any of them shows up under the name of its case.
        EXPECT_EQ(run.out, expected) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(run.exitStatus, 0) << c.what;
    }
}

// The tiny model's inputs are Alpha and Beta; the data values 0.5 and 1.5 give 1.65151656.
TEST(CliScoreTables, HeaderNamesPickTheColumns) {
    const std::string model = WriteModel(TinyModelText());
    const std::string result = "1.65151656\n";
    // The status is 0 when the rows are scored, 1 when a row fails while the others go on, and 2
    // when the columns cannot be settled; in that last case nothing goes to standard output.
    struct Case {
        const char* what;
        std::string rows;
        std::vector<std::string> options;
        std::string out;
        std::string err;
        int status;
    };
    // Each row holds 0.5 for Alpha and 1.5 for Beta wherever the columns stand, so one result
    // serves all the cases that succeed. Values such as 9, 7 or r1 mark columns that must not be
    // picked: in "alpha,Beta,Alpha" the exact name in column 3 wins over the 9 under "alpha". With
    // --columns position, the 0.5 under "Beta" goes to Alpha. In the last case Alpha is column 3,
    // so the row of two fields gives ErrPI and the next row is still scored.
    const Case cases[] = {
        {"other order",
         "Beta,Alpha\n1.5,0.5\n",
         {},
         result,
         "vorbix: inputs by name: Alpha=2, Beta=1\n",
         0},
        {"case and blanks ignored after no exact match",
         "\" beta \",ALPHA\n1.5,0.5\n",
         {},
         result,
         "vorbix: inputs by name: Alpha=2, Beta=1\n",
         0},
        {"exact match before a match without case",
         "alpha,Beta,Alpha\n9,1.5,0.5\n",
         {},
         result,
         "vorbix: inputs by name: Alpha=3, Beta=2\n",
         0},
        {"the first of two equal names",
         "Alpha,Beta,Alpha\n0.5,1.5,9\n",
         {},
         result,
         "vorbix: inputs by name: Alpha=1, Beta=2\n",
         0},
        {"extra columns ignored, even text",
         "ID,Alpha,Note,Beta\nr1,0.5,fine,1.5\n",
         {},
         result,
         "vorbix: inputs by name: Alpha=2, Beta=4\n",
         0},
        {"some but not all inputs named",
         "Alpha,Gamma\n0.5,1.5\n",
         {},
         "",
         "vorbix score: the header names some of the model's inputs but not Beta (--columns "
         "names the columns, --columns position reads them in order)\n",
         2},
        {"no input named: by position", "A,B\n0.5,1.5\n", {}, result, "", 0},
        {"--columns position over matching names",
         "Beta,Alpha\n0.5,1.5\n",
         {"--columns", "position"},
         result,
         "",
         0},
        {"--columns by name",
         "x,y,z\n7,1.5,0.5\n",
         {"--columns", "z,y"},
         result,
         "vorbix: inputs by --columns: Alpha=3, Beta=2\n",
         0},
        {"--columns by number without header",
         "7,1.5,0.5\n",
         {"--columns=3,2"},
         result,
         "vorbix: inputs by --columns: Alpha=3, Beta=2\n",
         0},
        {"--columns of another count",
         "Alpha,Beta\n0.5,1.5\n",
         {"--columns", "Alpha"},
         "",
         "vorbix score: --columns names 1 columns, the model has 2 inputs\n",
         2},
        {"--columns names without header",
         "0.5,1.5\n",
         {"--columns", "Alpha,Beta"},
         "",
         "vorbix score: --columns names the column 'Alpha', but the first line is no header\n",
         2},
        {"--columns names a column the header lacks",
         "Alpha,Beta\n0.5,1.5\n",
         {"--columns", "Alpha,Gamma"},
         "",
         "vorbix score: --columns: the header has no column "
         "'Gamma'\n",
         2},
        {"a row without the named column",
         "ID,Beta,Alpha\nr1,1.5\nr2,1.5,0.5\n",
         {},
         "ErrPI\n" + result,
         "vorbix: inputs by name: Alpha=3, Beta=2\nvorbix: line 2: 2 fields, input 1 is taken "
         "from column 3\nvorbix: 2 rows: 1 scored, 1 ErrPI\n",
         1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"score", model, WriteTempFile("rows.csv", c.rows)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = RunVorbix(args);
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(run.exitStatus, c.status) << c.what;
    }
}

// A model of two inputs and two named outputs.
std::string TwoOutputModel() {
    // The model starts from seeded lines, so its weights are the same in every run. The D6 lines
    // carry the names of the inputs and the D7 lines those of the outputs. The names are set here
    // because the test below finds its columns by Alpha and Beta and expects Yield and Purity as
    // output headings.
    std::vector<std::string> lines = SeededModel(2, 3, 2, 11);
    ReplaceLine(&lines, "D6 0 ", Descriptor("D6", Column(0, 1, 0, "I", "Alpha", "u")));
    ReplaceLine(&lines, "D6 1 ", Descriptor("D6", Column(1, 1, 0, "I", "Beta", "u")));
    ReplaceLine(&lines, "D7 0 ", Descriptor("D7", Column(0, 1, 0, "O", "Yield", "u")));
    ReplaceLine(&lines, "D7 1 ", Descriptor("D7", Column(1, 1, 0, "O", "Purity", "u")));
    return WriteModel(RenderEnn(lines));
}

// One JSON object of plain values per line, parsed back: name to value, texts with their
// quotes, numbers and null as written.
std::map<std::string, std::string> ParseJsonLine(const std::string& line, bool* ok) {
    // Reads the line from left to right with one position that the lambda and the loop share.
    // `*ok` turns false at the first thing out of place, which also ends the loop, and the map
    // then holds only what was read so far, so callers have to check `*ok`.
    std::map<std::string, std::string> object;
    size_t pos = 0;
    // Expects the position on the opening quote and leaves it behind the closing one. It returns
    // false when there is no opening quote or the line ends inside the text.
    auto readString = [&](std::string* text) {
        if (pos >= line.size() || line[pos] != '"')
            return false;
        for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
            if (line[pos] == '\\') {
                if (++pos >= line.size())
                    return false;
                if (line[pos] == 'u') {
                    // The position is on the 'u', so the last of the four hex digits is at pos + 4
                    // and must still lie within the line.
                    if (pos + 4 >= line.size())
                        return false;
                    text->push_back(
                        static_cast<char>(std::stoi(line.substr(pos + 1, 4), nullptr, 16)));
                    // This leaves the position on the last digit; the loop's own step then moves
                    // it to the next character.
                    pos += 4;
                    continue;
                }
            }
            text->push_back(line[pos]);
        }
        // The loop stops either on the closing quote or at the end of the line. In the first case
        // this is true and steps over the quote, in the second it is false.
        return pos++ < line.size();
    };
    *ok = !line.empty() && line[pos++] == '{';
    // Ends on the closing brace, which the last check requires to be the final character of the
    // line, so anything behind the object makes the line invalid.
    while (*ok && pos < line.size() && line[pos] != '}') {
        // The map is empty only before the first member, so a comma is required before each later
        // one and none before the first.
        if (!object.empty())
            *ok = line[pos++] == ',';
        std::string name, value;
        *ok = *ok && readString(&name) && pos < line.size() && line[pos++] == ':';
        if (*ok && pos < line.size() && line[pos] == '"') {
            *ok = readString(&value);
            // The quotes go back around a text so that callers can tell "7" from the number 7, and
            // the text "null" from a missing value.
            value = "\"" + value + "\"";
        } else {
            // A number or null is taken as the characters up to the next ',' or '}', without
            // conversion, so a test can compare the digits exactly as printed.
            while (pos < line.size() && line[pos] != ',' && line[pos] != '}')
                value.push_back(line[pos++]);
        }
        object[name] = value;
    }
    *ok = *ok && pos + 1 == line.size();
    return object;
}

TEST(CliScoreTables, KeptColumnsAllOutputsAndFormats) {
    const std::string model = TwoOutputModel();
    // The outputs of the rows 1,2 and 3,4, from the plain path's first output and the formats.
    const std::string first = RunVorbix({"eval", model, "1", "2"}).out;
    const std::string second = RunVorbix({"eval", model, "3", "4"}).out;
    // If both rows had the same result, mixing them up would not show in the checks below.
    ASSERT_NE(first, second);
    const std::string rows =
        "ID;Alpha;Beta;Note\n\"A;1\";1;2;x\n\nB\"2;3;4;\"multi\nline\"\nC;3;oops;z\nD;1\n";
    const std::string file = WriteTempFile("rows.csv", rows);
    // --keep takes a name and a number in one list; column 4 is Note.
    RunResult csv = RunVorbix({"score", model, file, "--keep", "ID,4", "--outputs", "all"});
    // The eval results end in a line end, so the last character is cut off before another field
    // can follow.
    const std::string lines[] = {"ID;Note;Yield;Purity",
                                 "\"A;1\";x;" + first.substr(0, first.size() - 1)};
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the text. The ';' at the end shows that the second output follows; eval prints only the
    // first, so the value of the second is not compared.
    EXPECT_EQ(csv.out.rfind(lines[0] + "\n" + lines[1] + ";", 0), 0u) << csv.out;
    // The blank input line gives a row of four empty fields, for two kept columns and two outputs,
    // hence three separators. A kept text is quoted anew where it needs it, so B"2 comes out with
    // its quote doubled.
    EXPECT_TRUE(Contains(csv.out, "\n;;;\n\"B\"\"2\";\"multi\nline\";")) << csv.out;
    // A row that fails puts its error text in every output column and still shows its kept fields.
    // Row D is too short to have a Note, so that field stays empty.
    EXPECT_TRUE(Contains(csv.out, "\nC;z;#VALUE!;#VALUE!\nD;;ErrPI;ErrPI\n")) << csv.out;
    EXPECT_EQ(csv.err, "vorbix: inputs by name: Alpha=2, Beta=3\n"
                       "vorbix: line 6, field 3: not a number: \"oops\"\n"
                       "vorbix: line 7: 2 fields, input 2 is taken from column 3\n"
                       "vorbix: 4 rows: 2 scored, 1 ErrPI, 1 #VALUE!\n");
    EXPECT_EQ(csv.exitStatus, 1);

    // With tabs between the fields the ';' in A;1 needs no quotes. Without --outputs only the
    // first output, Yield, is written.
    RunResult tsv = RunVorbix({"score", model, file, "--keep", "ID", "--format", "tsv"});
    EXPECT_EQ(tsv.out.rfind("ID\tYield\nA;1\t" + first, 0), 0u) << tsv.out;

    RunResult jsonl = RunVorbix(
        {"score", model, file, "--keep", "ID,Note", "--outputs", "all", "--format", "jsonl"});
    std::vector<std::map<std::string, std::string>> objects;
    size_t start = 0;
    while (start < jsonl.out.size()) {
        const size_t end = jsonl.out.find('\n', start);
        bool ok = false;
        objects.push_back(ParseJsonLine(jsonl.out.substr(start, end - start), &ok));
        EXPECT_TRUE(ok) << jsonl.out.substr(start, end - start);
        start = end + 1;
    }
    // Four data rows and the blank line, each as one object. The line end inside the kept Note
    // must be escaped, or it would split its object in two here.
    ASSERT_EQ(objects.size(), 5u) << jsonl.out;
    EXPECT_EQ(objects[0]["ID"], "\"A;1\"");
    // The number appears in JSON with the same digits that eval prints.
    EXPECT_EQ(objects[0]["Yield"] + "\n", first);
    // The blank line keeps its place as an object of nulls, so output and input rows still
    // correspond.
    EXPECT_EQ(objects[1]["ID"], "null");
    EXPECT_EQ(objects[1]["Yield"], "null");
    EXPECT_EQ(objects[2]["Note"], "\"multi\nline\"");
    // The error texts are quoted strings, so a reader of the JSON cannot take them for numbers.
    EXPECT_EQ(objects[3]["Purity"], "\"#VALUE!\"");
    EXPECT_EQ(objects[4]["Yield"], "\"ErrPI\"");

    // Kept columns by number when there is no header: the other fields are the inputs.
    RunResult numbered =
        RunVorbix({"score", model, WriteTempFile("rows.csv", "r1,1,2\nr2,3,4\n"), "--keep", "1"});
    // Without a header the kept column gets a name made from its number, and a header line is
    // written although the input had none. With column 1 kept, the fields 1,2 and 3,4 are read as
    // the two inputs.
    EXPECT_EQ(numbered.out, "column1,Yield\nr1," + first + "r2," + second);
    EXPECT_EQ(numbered.exitStatus, 0);

    // A kept column of an output's name: the later name gets ".1".
    RunResult same =
        RunVorbix({"score", model, WriteTempFile("rows.csv", "Yield,Alpha,Beta\n7,1,2\n"), "--keep",
                   "Yield", "--format", "jsonl", "--range", "column"});
    // The kept 7 stays a text in quotes, since kept fields are copied and not read as numbers. The
    // kept column has the name Yield first, so the output becomes Yield.1.
    EXPECT_EQ(same.out, "{\"Yield\":\"7\",\"Yield.1\":" + first.substr(0, first.size() - 1) +
                            ",\"in_range\":1}\n");

    RunResult missing = RunVorbix({"score", model, file, "--keep", "Nothing"});
    EXPECT_EQ(missing.out, "");
    // The kept names are checked against the header before a row is scored, so standard output
    // stays empty.
    EXPECT_EQ(missing.err, "vorbix score: --keep: the header has no column 'Nothing'\n");
    EXPECT_EQ(missing.exitStatus, 2);

    // lines stays the plain output unless asked otherwise.
    RunResult plain =
        RunVorbix({"score", model, WriteTempFile("rows.csv", "1,2\n3,4\n"), "--format", "lines"});
    // Even with a model of two outputs, this format gives one bare result per row and no header.
    EXPECT_EQ(plain.out, first + second);
}

TEST(CliScoreTables, ThousandsSeparatorsAndDecimalCommas) {
    const std::string model = WriteModel(TinyModelText());
    struct Case {
        const char* what;
        std::string rows;
        std::vector<std::string> options;
        std::string out;
        std::string err;
        int status;
    };
    // Whether ',' is the decimal point is settled once, from the first data row, and then holds
    // for the whole file. After 0,5;1.5 the second row 0,5;1,5 fails as well, although it could be
    // read alone. A quote that is not closed takes in the following line, so that case has only
    // one row, and its message shows the line end as '?'.
    const Case cases[] = {
        {"quoted thousands separator",
         "\"1,000.5\",1.5\n",
         {},
         "#VALUE!\n",
         "vorbix: line 1, field 1: \"1,000.5\": thousands separators are not read; write the "
         "number without them\nvorbix: 1 row: 0 scored, 1 #VALUE!\n",
         1},
        {"thousands separator with decimal commas",
         "0,5;1.500,5\n0,5;1,5\n",
         {"--decimal", ","},
         "#VALUE!\n1.65151656\n",
         "vorbix: line 1, field 2: \"1.500,5\": thousands separators are not read; write the "
         "number without them\nvorbix: 2 rows: 1 scored, 1 #VALUE!\n",
         1},
        {"decimal commas found from the first data row",
         "Alpha;Beta\n0,5;1,5\n",
         {},
         "1.65151656\n",
         "vorbix: inputs by name: Alpha=1, Beta=2\nvorbix: reading ',' as the decimal point\n",
         0},
        {"no decimal commas when the first row has a point",
         "0,5;1.5\n0,5;1,5\n",
         {},
         "#VALUE!\n#VALUE!\n",
         "vorbix: line 1, field 1: not a number: \"0,5\"\nvorbix: line 2, field 1: not a "
         "number: \"0,5\"\nvorbix: 2 rows: 0 scored, 2 #VALUE!\n",
         1},
        {"--decimal . keeps commas out",
         "0,5;1,5\n",
         {"--decimal", "."},
         "#VALUE!\n",
         "vorbix: line 1, field 1: not a number: \"0,5\"\nvorbix: 1 row: 0 scored, 1 #VALUE!\n",
         1},
        {"--decimal , with blanks between the fields",
         "0,5 1,5\n",
         {"--decimal", ","},
         "1.65151656\n",
         "",
         0},
        {"--decimal , refused for ',' between the fields",
         "Alpha,Beta\n0.5,1.5\n",
         {"--decimal", ","},
         "",
         "vorbix score: --decimal , needs ';', a tab or blanks between the fields, but the "
         "first line has ','\n",
         2},
        {"quotes around numbers, a doubled quote in a text",
         "\"0.5\" , \"1.5\"\n\"0\"\"5\",1\n",
         {},
         "1.65151656\n#VALUE!\n",
         "vorbix: line 2, field 1: not a number: \"0\"5\"\nvorbix: 2 rows: 1 scored, 1 "
         "#VALUE!\n",
         1},
        {"text behind a closing quote",
         "\"0.5\"5,1.5\n",
         {},
         "#VALUE!\n",
         "vorbix: line 1, field 1: not a number: \"\"0.5\"5\"\nvorbix: 1 row: 0 scored, 1 "
         "#VALUE!\n",
         1},
        {"a quote never closed",
         "0.5,\"1.5\n0.5,1.5\n",
         {},
         "#VALUE!\n",
         "vorbix: line 1, field 2: not a number: \"\"1.5?0.5,1.5\"\nvorbix: 1 row: 0 scored, 1 "
         "#VALUE!\n",
         1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"score", model, WriteTempFile("rows.csv", c.rows)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = RunVorbix(args);
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(run.exitStatus, c.status) << c.what;
    }
}

TEST(CliScoreTables, AtMostTenMessagesOfEachKindThenACount) {
    const std::string model = WriteModel(TinyModelText());
    // Under a header that names no input: 20 bad fields, 10 short rows, 10 good rows.
    std::string rows = "A,B\n";
    std::string expectedErr;
    for (int line = 2; line <= 41; ++line) {
        if (line % 2 == 0) {
            rows += "0.5,x\n";
            if (line <= 20)
                expectedErr +=
                    "vorbix: line " + std::to_string(line) + ", field 2: not a number: \"x\"\n";
        } else if (line % 4 == 1) {
            rows += "0.5\n";
            // There are exactly ten short rows, so all of them are reported and no closing count
            // follows for this kind. This also shows that the two kinds do not share one limit.
            expectedErr +=
                "vorbix: line " + std::to_string(line) + ": 1 field, the model has 2 inputs\n";
        } else {
            rows += "0.5,1.5\n";
        }
    }
    // The messages of both kinds come in line order.
    std::vector<std::string> sorted;
    for (size_t at = 0; at < expectedErr.size();) {
        // The cut lies behind the line end, so each piece keeps it and the pieces can be joined
        // again without change.
        const size_t end = expectedErr.find('\n', at) + 1;
        sorted.push_back(expectedErr.substr(at, end - at));
        at = end;
    }
    // "vorbix: line " has 13 characters, so the number starts there, and stoi stops at the ',' or
    // ':' behind it. Comparing numbers matters because as text "10" would come before "9".
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a.substr(13)) < std::stoi(b.substr(13));
    });
    expectedErr.clear();
    for (const std::string& line : sorted)
        expectedErr += line;
    expectedErr += "vorbix: ... and 10 more (#VALUE!)\n";
    expectedErr += "vorbix: 40 rows: 10 scored, 10 ErrPI, 20 #VALUE!\n";
    RunResult run = RunVorbix({"score", model, WriteTempFile("rows.csv", rows)});
    EXPECT_EQ(run.err, expectedErr);
    EXPECT_EQ(run.exitStatus, 1);
    // The limit holds for the messages only: each of the 40 rows still gives its output line, and
    // the header gives none.
    size_t lines = 0;
    for (char c : run.out)
        lines += c == '\n';
    EXPECT_EQ(lines, 40u);
}

// The tiny model's training patterns all have the data inputs 0.5 and 1.5.
TEST(CliScoreTables, TrainingRangeWarningColumnOrNothing) {
    const std::string model = WriteModel(TinyModelText());
    const std::string file = WriteTempFile("rows.csv", "0.5,1.5\n0.6,1.5\n\n0.5,1.4\n0.5,x\n");
    struct Case {
        std::vector<std::string> options;
        std::string out;
        std::string range;
    };
    const std::string warning =
        "vorbix: 2 rows with inputs outside the training range (Alpha 1, Beta 1); lines 2, 4\n";
    // Rows outside the range are still scored normally, so their results are the ones eval gives.
    // Both texts already end in a line end; the extra one between them in the cases is the blank
    // row.
    const std::string other1 = RunVorbix({"eval", model, "0.6", "1.5"}).out;
    const std::string other2 = RunVorbix({"eval", model, "0.5", "1.4"}).out;
    // No option and --range warn must give the same. With column, each result gets 1 or 0 behind
    // it, while the blank row and the failed row leave that field empty, and the warning is still
    // printed.
    const Case cases[] = {
        {{}, "1.65151656\n" + other1 + "\n" + other2 + "#VALUE!\n", warning},
        {{"--range", "warn"}, "1.65151656\n" + other1 + "\n" + other2 + "#VALUE!\n", warning},
        {{"--range", "column"},
         "1.65151656,1\n" + other1.substr(0, other1.size() - 1) + ",0\n,\n" +
             other2.substr(0, other2.size() - 1) + ",0\n#VALUE!,\n",
         warning},
        {{"--range", "off"}, "1.65151656\n" + other1 + "\n" + other2 + "#VALUE!\n", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"score", model, file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = RunVorbix(args);
        EXPECT_EQ(run.out, c.out);
        // The order is fixed: messages about single rows first, then the range warning, then the
        // closing count.
        EXPECT_EQ(run.err, "vorbix: line 5, field 2: not a number: \"x\"\n" + c.range +
                               "vorbix: 4 rows: 3 scored, 1 #VALUE!\n");
        EXPECT_EQ(run.exitStatus, 1);
    }
    // A file without training patterns has no range to leave.
    RunResult none =
        RunVorbix({"score", WriteModel(OneInputModelText()), WriteTempFile("rows.csv", "1e6\n")});
    // Even an input of 1e6 brings no warning here.
    EXPECT_EQ(none.err, "");
    EXPECT_EQ(none.exitStatus, 0);
}

TEST(CliScoreTables, OptionValuesThatAreRefused) {
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    // The values are refused as options, before the table plays a part: an empty name in a list,
    // the column number 0 since counting starts at 1, and a number as large as 999999999.
    const Case cases[] = {
        {{"--format", "xml"}, "vorbix score: --format takes lines, csv, tsv or jsonl\n"},
        {{"--decimal", ";"}, "vorbix score: --decimal takes '.' or ','\n"},
        {{"--range", "maybe"}, "vorbix score: --range takes warn, column or off\n"},
        {{"--outputs", "some"}, "vorbix score: --outputs takes 'all' or 'first'\n"},
        {{"--keep", "ID,,x"},
         "vorbix score: --keep takes column names or numbers (from 1) separated by ','\n"},
        {{"--columns", "0,1"},
         "vorbix score: --columns takes 'position' or column names or numbers (from 1) "
         "separated by ','\n"},
        {{"--keep"}, "vorbix score: option '--keep' needs a value\n"},
        {{"--keep", "999999999"},
         "vorbix score: --keep takes column names or numbers (from 1) separated by ','\n"},
        {{"--json"}, "vorbix score: unknown option '--json'\n"},
    };
    const std::string model = WriteModel(TinyModelText());
    for (const Case& c : cases) {
        std::vector<std::string> args = {"score", model, WriteTempFile("rows.csv", "0.5,1.5\n")};
        // The options come last, so the lone --keep has nothing behind it that could be taken for
        // its value.
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = RunVorbix(args);
        EXPECT_EQ(run.out, "");
        // These messages are followed by the hint about --help. The errors that depend on the
        // header, tested above, end with status 2 as well but without the hint.
        EXPECT_EQ(run.err, c.message + "Try 'vorbix score --help'.\n");
        EXPECT_EQ(run.exitStatus, 2);
    }
}

TEST(CliScoreTables, MemoryDoesNotGrowWithTheRowCountWhateverTheOptions) {
    const std::string model = WriteModel(TinyModelText());
    // The rows use a quoted ID, decimal commas and columns in another order, so the whole reading
    // path is at work. The IDs repeat after 1000 rows.
    auto rowsOf = [](int count) {
        std::string text = "ID;Beta;Alpha\n";
        for (int i = 0; i < count; ++i)
            text += "\"r" + std::to_string(i % 1000) + "\";1,5;0,5\n";
        return WriteTempFile("rows.csv", text);
    };
    RunOptions watch;
    watch.watchMemory = true;
    const std::vector<std::string> options = {"--keep",  "ID",     "--outputs", "all",
                                              "--range", "column", "--format",  "jsonl"};
    std::vector<std::string> args = {"score", model, rowsOf(100000)};
    args.insert(args.end(), options.begin(), options.end());
    RunResult small = RunVorbix(args, watch);
    // Only the rows file, the third argument, changes between the runs. The 300000 extra rows are
    // about 4.5 MB of text, several times the 1024 kB allowed below, so keeping them would fail
    // the test.
    args[2] = rowsOf(400000);
    RunResult large = RunVorbix(args, watch);
    ASSERT_EQ(small.exitStatus, 0) << small.err;
    ASSERT_EQ(large.exitStatus, 0) << large.err;
    // A peak of 0 would mean that nothing was measured, and the comparison below would then pass
    // without proving anything.
    ASSERT_GT(small.peakResidentKb, 0);
    EXPECT_LT(large.peakResidentKb - small.peakResidentKb, 1024)
        << small.peakResidentKb << " kB then " << large.peakResidentKb << " kB";
}

TEST(CliScoreTables, QuotedFieldsSplitAsRfc4180Says) {
    struct Case {
        std::string record;
        char separator;
        bool complete;
        std::vector<std::string> fields;
    };
    // Quotes count only when they open a field and the closing one is followed by nothing but
    // blanks or the separator: a"b keeps its quote, and "a"b stays as written with both. With ' '
    // as separator a run counts once and a blank at the end adds no field, whereas "a," does end
    // with an empty field. The result is false only for the quote that is left open.
    const Case cases[] = {
        {"a,\"b,c\",d", ',', true, {"a", "b,c", "d"}},
        {" \"x\"\"y\" ;z", ';', true, {"x\"y", "z"}},
        {"\"\",,\"\"", ',', true, {"", "", ""}},
        {"a\"b,c", ',', true, {"a\"b", "c"}},
        {"\"a\"b,c", ',', true, {"\"a\"b", "c"}},
        {"\"one two\"  three ", ' ', true, {"one two", "three"}},
        {"\"tab\tinside\"\tx", '\t', true, {"tab\tinside", "x"}},
        {"\"a\nb\",c", ',', true, {"a\nb", "c"}},
        {"x,\"open", ',', false, {"x", "\"open"}},
        {"a,", ',', true, {"a", ""}},
    };
    // The fields are views. A text such as x"y does not occur in its record, where the quote is
    // doubled, so it needs the second buffer. Record and buffer must therefore both live until the
    // fields are compared.
    std::vector<std::string_view> fields;
    std::string unquoted;
    for (const Case& c : cases) {
        EXPECT_EQ(SplitQuotedFields(c.record, c.separator, &fields, &unquoted), c.complete)
            << c.record;
        EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), c.fields) << c.record;
    }
}

TEST(CliScoreTables, FieldsReadAsNumbersWithEitherDecimalPoint) {
    struct Case {
        const char* field;
        char decimal;
        FieldReading reading;
        double value;
    };
    // A wrong separator counts as a thousands separator only when groups of three digits follow
    // it: with '.' as the decimal point 1,242 is kThousands, while 1,24 and 0,5 are kNotNumber.
    // With ',' the same holds for the point, so 1.242,4 is kThousands and 1.5 is not a number.
    const Case cases[] = {
        {"242.4", '.', FieldReading::kNumber, 242.4},
        {"242,4", ',', FieldReading::kNumber, 242.4},
        {"-1,5e3", ',', FieldReading::kNumber, -1500},
        {"  ", '.', FieldReading::kEmpty, 0},
        {"1,242.4", '.', FieldReading::kThousands, 0},
        {"1,242", '.', FieldReading::kThousands, 0},
        {"12,345,678", '.', FieldReading::kThousands, 0},
        {"1.242,4", ',', FieldReading::kThousands, 0},
        {"1.5", ',', FieldReading::kNotNumber, 0},
        {"0,5", '.', FieldReading::kNotNumber, 0},
        {"1,24", '.', FieldReading::kNotNumber, 0},
        {"1,2,3", ',', FieldReading::kNotNumber, 0},
        {"inf", ',', FieldReading::kNotNumber, 0},
    };
    for (const Case& c : cases) {
        double value = 0.0;
        EXPECT_EQ(ReadFieldNumber(c.field, c.decimal, &value), c.reading) << c.field;
        // Only a field that reads as a number has a value to compare; the zeros in the other cases
        // are fillers.
        if (c.reading == FieldReading::kNumber) {
            EXPECT_EQ(value, c.value) << c.field;
        }
    }
    // A number of many digits reads with decimal commas as with a point.
    const std::string digits = "9" + std::string(300, '0');
    double withPoint = 0.0;
    double withComma = 0.0;
    ASSERT_EQ(ReadFieldNumber(digits + ".5", '.', &withPoint), FieldReading::kNumber);
    ASSERT_EQ(ReadFieldNumber(digits + ",5", ',', &withComma), FieldReading::kNumber);
    EXPECT_EQ(withPoint, withComma);
}

} // namespace
