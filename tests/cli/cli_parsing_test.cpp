// The tool's readers of numbers and rows, in-process.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fast_float/fast_float.h>

#include "cli/number_parsing.h"
#include "cli/row_splitting.h"
#include "cli_fixtures.h"
#include "field_by_field_row.h"
#include "model/packed/vector_path.h"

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

// Plain decimals are read without fast_float; every text must still end where fast_float ends
// it, with fast_float's bits. Short random texts over the characters that matter, and random
// decimals of up to 17 digits around the 15-digit limit.
TEST(ParseNumber, ReadsEveryTextAsFastFloatDoes) {
    auto reference = [](const std::string& text, double* value) -> const char* {
        const char* begin = text.data();
        const char* end = begin + text.size();
        if (end - begin >= 2 && *begin == '+' &&
            ((begin[1] >= '0' && begin[1] <= '9') || begin[1] == '.'))
            ++begin;
        if (begin == end)
            return nullptr;
        auto answer = fast_float::from_chars(begin, end, *value);
        if (answer.ec != std::errc() || !std::isfinite(*value))
            return nullptr;
        return answer.ptr;
    };
    std::mt19937 random(4242);
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "-0.0",
                                      "0.1",
                                      "123456789012345",
                                      "1234567890123456",
                                      "0.000000000000001",
                                      "9007199254740993",
                                      "-.5",
                                      "5.",
                                      ".",
                                      "-",
                                      "1e5",
                                      "1.5e-3",
                                      "1.",
                                      "00012.50",
                                      "999999999999999.9"};
    // Separators end numbers in rows; bytes above 0x89 are the ones that carry when eight
    // characters are classified at once.
    const char alphabet[] = "0123456789.-+eE x,;\xb7\xff";
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 20);
        for (int k = 0; k < length; ++k)
            text += alphabet[random() % (sizeof alphabet - 1)];
        texts.push_back(text);
    }
    for (int i = 0; i < 400000; ++i) {
        std::string text = random() % 2 ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % 17);
        const int point = static_cast<int>(random() % (digits + 1));
        for (int k = 0; k < digits; ++k) {
            if (k == point && k > 0)
                text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        if (i % 2 == 0)
            text += ",12.5;x"; // more of the row behind it, as in a CSV line
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        double expected = -99.0;
        double got = -99.0;
        const char* expectedEnd = reference(text, &expected);
        const char* gotEnd = ReadNumberAt(text.data(), text.data() + text.size(), &got);
        ASSERT_EQ(gotEnd == nullptr, expectedEnd == nullptr) << '"' << text << '"';
        if (gotEnd == nullptr)
            continue;
        ASSERT_EQ(gotEnd - text.data(), expectedEnd - text.data()) << '"' << text << '"';
        ASSERT_EQ(std::signbit(got), std::signbit(expected)) << '"' << text << '"';
        ASSERT_EQ(got, expected) << '"' << text << '"';
    }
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
        bool slowTook = FieldByFieldRow(c.line, c.separator, &slow);
        EXPECT_EQ(quickTook, c.quick) << c.line;
        if (quickTook) {
            EXPECT_TRUE(slowTook) << c.line;
            EXPECT_EQ(quick, slow) << c.line;
        }
    }
}

} // namespace

namespace {

// The quick reader on every vector path this machine has (eight fields at a time with AVX-512,
// four with AVX2, one by one on SSE2), on copies of the line against an unreadable page after it
// and against one before it: it may refuse a row the fields take, never take one they refuse,
// gives their values with their bits, and reads nothing outside the line.
void ExpectQuickAgreesWithFields(std::string_view line, char separator, bool mustTake) {
    static GuardedBytes guarded;
    std::vector<double> slow;
    const bool slowTook = FieldByFieldRow(line, separator, &slow);
    const VectorPath active = ActiveVectorPath();
    for (VectorPath path : SupportedVectorPaths()) {
        ASSERT_TRUE(ForceVectorPath(path));
        for (bool atEnd : {true, false}) {
            const std::string_view placed = atEnd ? guarded.AtEnd(line) : guarded.AtStart(line);
            const std::string where = std::string(VectorPathName(path)) +
                                      (atEnd ? ", at a page's end: " : ", at a page's start: ");
            std::vector<double> quick = {-1.0, -2.0}; // left over from an earlier row
            const bool quickTook = ParseNumericRow(placed, separator, &quick);
            if (mustTake) {
                EXPECT_TRUE(quickTook) << where << line;
            }
            if (quickTook) {
                ASSERT_TRUE(slowTook) << where << line;
                ASSERT_EQ(quick.size(), slow.size()) << where << line;
                for (size_t k = 0; k < quick.size(); ++k) {
                    ASSERT_EQ(std::signbit(quick[k]), std::signbit(slow[k]))
                        << where << line << " #" << k;
                    ASSERT_EQ(quick[k], slow[k]) << where << line << " #" << k;
                }
            }
        }
    }
    ForceVectorPath(active);
}

// Rows around what the quick reader does with the bounds of fields: empty fields at either end
// or in the middle, blanks and tabs around fields, signs, points alone, fields of one to
// seventeen bytes (eight are read at once), lines shorter and longer than the sixteen bytes
// searched at a time, separators on those bounds, and more fields than are gathered at once.
TEST(RowSplitting, QuickRowReaderOnFieldBoundsAgreesWithTheFields) {
    struct Case {
        std::string line;
        char separator;
        bool quick; // the quick reader must take it
    };
    std::vector<Case> cases = {
        {"1", ',', true},
        {"-0", ',', true},
        {"1,2", ',', true},
        {",1,2", ',', false},
        {"1,,2", ',', false},
        {"1,2,", ',', false},
        {",", ',', false},
        {" 1 , 2 ", ',', true},
        {"1 ,2", ',', true},
        {"1,\t2", ',', false},
        {"+1,-.5,5.,0.", ',', true},
        {"-,1", ',', false},
        {".,1", ',', false},
        {"1.2.3,4", ',', false},
        {"1e3,2E-2,-3e+1,4", ',', true},
        {"12345678,-12345678,1234567.,.1234567", ',', true},
        {"123456789,0.123456789,-1234567.89,1", ',', true},
        {"12345678901234567890,1,2,3", ',', true},
        {"1;2;3;4;5;6;7;8;9", ';', true},
        {"1\t2\t3\t4\t5", '\t', true},
        {"1,2,3,4,5,6,7,x", ',', false},
        {"x,2,3,4,5,6,7,8", ',', false},
        {"1,2,3,4,5,6,7,8,9,1O", ',', false},
        {"1,2,3,4,5,6,7,8,9,10,11", ',', true},
        {"0.0851,44.8715,-9.6547", ',', true},
        {"1,2,3,4,5,6,7,8;9", ',', false},
        {"1,2,3,4,5,6,7,\xff", ',', false},
        {"1,2,3,4,5,6,7,1\xb7", ',', false},
    };
    // Separators at every position around the sixteen-byte blocks.
    for (int length = 1; length <= 40; ++length) {
        std::string line;
        for (int k = 0; k < length; ++k)
            line += k % 3 == 2 ? ',' : static_cast<char>('0' + k % 10);
        const bool bad = line.back() == ',';
        cases.push_back({line, ',', !bad});
    }
    // Many fields: more than are gathered at once, of every length from 1 to 9.
    for (int fields : {31, 32, 33, 64, 65, 200}) {
        std::string line;
        for (int k = 0; k < fields; ++k) {
            if (k > 0)
                line += ',';
            line += k % 4 == 0 ? "-" : "";
            line += std::string(1 + k % 9, static_cast<char>('1' + k % 9));
            if (k % 3 == 1)
                line.insert(line.size() - 1, ".");
        }
        cases.push_back({line, ',', true});
        cases.push_back({line + ",", ',', false});
        cases.push_back({line + ",x", ',', false});
    }
    for (const Case& c : cases)
        ExpectQuickAgreesWithFields(c.line, c.separator, c.quick);
}

// An ordinary field of one to eight bytes, the kth of a row: plain decimals of every length,
// signed or not, with a point anywhere or none.
std::string OrdinaryField(int k) {
    static const char* const kForms[] = {"7",     "-4",      "0.5",       "-1.25",
                                         "98765", "-3.1416", "12.34567",  "-9876543",
                                         "4.",    ".25",     "-0.000001", "31"};
    return kForms[k % 12];
}

// The fields joined into a row by commas.
std::string JoinFields(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t k = 0; k < fields.size(); ++k)
        line += (k > 0 ? "," : "") + fields[k];
    return line;
}

// Rows of 8 to 40 fields around the edges of the eight-at-once reader: each odd field (a sign or
// a point alone, signed zeros, two points, eight and nine bytes, blanks, an exponent, an empty
// field) in every place of a row, so in the first group, in the middle and in a last group that
// overlaps the one before; first fields that end within 8 bytes of the line's start; and a byte
// that is not a digit in every place of fields of one to nine bytes.
TEST(RowSplitting, QuickRowReaderOnRowsOfEightFieldsAndMoreAgreesWithTheFields) {
    const char* const odd[] = {
        "-",        ".",         "-.",        "1.",        ".5",       "-.5",      "-0",
        "-0.0",     "-0.",       "0",         "1.2.3",     "..",       "1..",      "--1",
        "1-",       "12345678",  "-1234567",  ".1234567",  "1234567.", "-123456.", "-.123456",
        "00000000", "123456789", "-12345678", "1234.5678", "1e5",      "+1",       " 1",
        "1 ",       "x",         ""};
    for (int count : {8, 9, 11, 12, 15, 16, 17, 20, 23, 24, 28, 31, 32, 33, 40}) {
        std::vector<std::string> fields;
        for (int k = 0; k < count; ++k)
            fields.push_back(OrdinaryField(k + count));
        const std::string plain = JoinFields(fields);
        ExpectQuickAgreesWithFields(plain, ',', true);
        ExpectQuickAgreesWithFields(plain + ",", ',', false);
        for (const char* field : odd) {
            for (int at = 0; at < count; ++at) {
                std::vector<std::string> row = fields;
                row[at] = field;
                const std::string line = JoinFields(row);
                std::vector<double> slow;
                ExpectQuickAgreesWithFields(line, ',', FieldByFieldRow(line, ',', &slow));
            }
        }
    }
    const std::string others[] = {"x", "/", ":", "e",    ".",
                                  "-", "+", " ", "\xb7", std::string(1, '\0')};
    for (int count : {8, 12, 28}) {
        for (int length = 1; length <= 9; ++length) {
            for (int place = 0; place < length; ++place) {
                for (const std::string& other : others) {
                    std::string field = std::string("123456789").substr(0, length);
                    field.replace(place, 1, other);
                    for (int at : {0, 1, count / 2, count - 2, count - 1}) {
                        std::vector<std::string> row;
                        for (int k = 0; k < count; ++k)
                            row.push_back(OrdinaryField(k));
                        row[at] = field;
                        const std::string line = JoinFields(row);
                        std::vector<double> slow;
                        ExpectQuickAgreesWithFields(line, ',', FieldByFieldRow(line, ',', &slow));
                    }
                }
            }
        }
    }
}

// Random rows from the characters that matter, and rows of random plain decimals with now and
// then a field of another form, on every vector path.
TEST(RowSplitting, QuickRowReaderOnRandomRowsAgreesWithTheFields) {
    std::mt19937 random(1313);
    const char alphabet[] = "0123456789.-+eE ,\t\xb7";
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        const int length = 1 + static_cast<int>(random() % 60);
        for (int k = 0; k < length; ++k)
            line += alphabet[random() % (sizeof alphabet - 1)];
        ExpectQuickAgreesWithFields(line, ',', false);
    }
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        const int fields = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < fields; ++k) {
            if (k > 0)
                line += ',';
            if (random() % 2)
                line += '-';
            const int digits = 1 + static_cast<int>(random() % 10);
            const int point = static_cast<int>(random() % (digits + 2));
            for (int d = 0; d < digits; ++d) {
                if (d == point)
                    line += '.';
                line += static_cast<char>('0' + random() % 10);
            }
            if (random() % 40 == 0)
                line += "e1"; // another form
        }
        ExpectQuickAgreesWithFields(line, ',', true);
    }
}

} // namespace
