// The tool's readers of numbers and rows, in-process.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/number_parsing.h"
#include "cli/row_splitting.h"

namespace {

TEST(ParseNumber, AcceptsDecimalNumbersOnly) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"0", true, 0.0},       {"-0.25", true, -0.25},
        {"+1.5", true, 1.5},    {".5", true, 0.5},
        {"5.", true, 5.0},      {"1e3", true, 1000.0},
        {"-2E-2", true, -0.02}, {" 7 ", true, 7.0},
        {"\t7", true, 7.0},     {"4.9e-324", true, 4.9e-324},
        {"", false, 0},         {" ", false, 0},
        {"abc", false, 0},      {"1x", false, 0},
        {"1 2", false, 0},      {"1,5", false, 0},
        {"inf", false, 0},      {"-Infinity", false, 0},
        {"nan", false, 0},      {"1e999", false, 0},
        {"-1e999", false, 0},   {"0x1p3", false, 0},
        {"+", false, 0},        {"+-1", false, 0},
        {"++1", false, 0},      {"e5", false, 0},
        {"1e", false, 0},       {"1.5.", false, 0},
    };
    for (const Case& c : cases) {
        double value = -99.0;
        EXPECT_EQ(ParseNumber(c.text, &value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    double value = 0.0;
    EXPECT_FALSE(ParseNumber(std::string_view("1\0"
                                              "2",
                                              3),
                             &value))
        << "embedded NUL";
}

TEST(RowSplitting, SeparatorComesFromTheFirstLine) {
    struct Case {
        const char* line;
        char separator;
    };
    const Case cases[] = {
        {"a,b", ','}, {"a;b", ';'},     {"a\tb", '\t'},     {"a b", ' '},
        {"a", ' '},   {"1,5;2,5", ';'}, {"1,5\t2,5", '\t'}, {"a;b\tc", ';'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetectSeparator(c.line), c.separator) << c.line;
}

TEST(RowSplitting, FieldsWithoutSurroundingBlanks) {
    struct Case {
        const char* line;
        char separator;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"1,2,3", ',', {"1", "2", "3"}},
        {" 1 , 2 ", ',', {"1", "2"}},
        {"1,,3", ',', {"1", "", "3"}},
        {"1,2,", ',', {"1", "2", ""}},
        {"1\t 2", '\t', {"1", "2"}},
        {"  1   2\t3 ", ' ', {"1", "2", "3"}},
        {"   ", ',', {}},
        {"", ' ', {}},
    };
    std::vector<std::string_view> fields;
    for (const Case& c : cases) {
        SplitFields(c.line, c.separator, &fields);
        EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), c.fields) << c.line;
    }
}

} // namespace

namespace {

// What the row reader makes of a line the slow way: the numbers, or nothing when a field is bad.
bool SlowRow(std::string_view line, char separator, std::vector<double>* values) {
    std::vector<std::string_view> fields;
    SplitFields(line, separator, &fields);
    values->assign(fields.size(), 0.0);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!ParseNumber(fields[i], &(*values)[i]))
            return false;
    }
    return !fields.empty();
}

TEST(RowSplitting, QuickRowReaderNeverDisagreesWithTheFields) {
    struct Case {
        const char* line;
        char separator;
        bool quick; // whether the quick reader takes it (else the fields decide)
    };
    const Case cases[] = {
        {"1,2,3", ',', true},    {" 1 , +2 ,-3e1 ", ',', true},
        {"1;2", ';', true},      {"1\t2", '\t', true},
        {"1  2\t 3", ' ', true}, {"1,,3", ',', false},
        {"1,2,", ',', false},    {",1", ',', false},
        {"1,x", ',', false},     {"1 2,3", ',', false},
        {"1,\t2", ',', false},   {"1\t \t2", '\t', false},
        {"1,inf", ',', false},   {"1e,2", ',', false},
        {"1.5x 2", ' ', false},  {"1;2,5", ';', false},
        {"0x10,1", ',', false},  {"1,2", ' ', false},
    };
    for (const Case& c : cases) {
        std::vector<double> quick;
        std::vector<double> slow;
        bool quickTook = ParseNumericRow(c.line, c.separator, &quick);
        bool slowTook = SlowRow(c.line, c.separator, &slow);
        EXPECT_EQ(quickTook, c.quick) << c.line;
        if (quickTook) {
            EXPECT_TRUE(slowTook) << c.line;
            EXPECT_EQ(quick, slow) << c.line;
        }
    }
}

} // namespace
