// The readers of several short fields at once, on their own: which groups of a row they read,
// and that what they read has the bits of the field-by-field reading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/number_parsing.h"
#include "cli/short_fields.h"
#include "cli_fixtures.h"
#include "model/packed/vector_path.h"

namespace {

using ShortFieldsReader = unsigned (*)(const char* line, const char* lineEnd,
                                       const std::intptr_t* bounds, int count, double* values);

struct Reader {
    const char* name;
    int width; // fields per group
    ShortFieldsReader read;
    bool supported;
};

std::vector<Reader> SupportedReaders() {
    std::vector<Reader> readers;
    const Reader all[] = {
        {"four at once", 4, ReadShortFieldsAvx2, WidestVectorPath() >= VectorPath::kAvx2},
        {"eight at once", 8, ReadShortFieldsAvx512, ShortFieldsAvx512Supported()},
    };
    for (const Reader& reader : all) {
        if (reader.supported)
            readers.push_back(reader);
    }
    return readers;
}

// What the readers take: [-]digits[.digits] of 1 to 8 bytes with at least one digit (the
// digits on either side of the point may be missing).
bool IsShortDecimal(std::string_view field) {
    if (field.empty() || field.size() > 8)
        return false;
    int digits = 0;
    int points = 0;
    for (size_t i = field[0] == '-' ? 1 : 0; i < field.size(); ++i) {
        if (field[i] >= '0' && field[i] <= '9')
            ++digits;
        else if (field[i] == '.')
            ++points;
        else
            return false;
    }
    return digits >= 1 && points <= 1;
}

// Runs the reader on the fields joined by commas, the line placed against an unreadable page
// after it and then before it. A group must be read when all its fields are short decimals,
// unless its loads would reach before the line, and must not be read otherwise; each field
// read has the bits that ParseNumber gives.
void ExpectGroups(const Reader& reader, const std::vector<std::string>& fields) {
    static GuardedBytes guarded;
    std::string text;
    for (size_t k = 0; k < fields.size(); ++k)
        text += (k > 0 ? "," : "") + fields[k];
    const int count = static_cast<int>(fields.size());
    for (bool atEnd : {true, false}) {
        const std::string_view line = atEnd ? guarded.AtEnd(text) : guarded.AtStart(text);
        const std::string where = std::string(reader.name) +
                                  (atEnd ? ", at a page's end: " : ", at a page's start: ") + text;
        const std::intptr_t start = reinterpret_cast<std::intptr_t>(line.data());
        std::vector<std::intptr_t> bounds = {start - 1};
        for (size_t k = 0; k < line.size(); ++k) {
            if (line[k] == ',')
                bounds.push_back(start + static_cast<std::intptr_t>(k));
        }
        bounds.push_back(start + static_cast<std::intptr_t>(line.size()));
        ASSERT_EQ(bounds.size(), fields.size() + 1) << where;
        std::vector<double> values(fields.size(), -99.0);
        const unsigned unread = reader.read(line.data(), line.data() + line.size(), bounds.data(),
                                            count, values.data());
        const int groups = (count + reader.width - 1) / reader.width;
        EXPECT_EQ(unread >> groups, 0u) << where;
        for (int group = 0; group < groups; ++group) {
            const int first =
                reader.width * (group + 1) <= count ? reader.width * group : count - reader.width;
            bool allShort = true;
            for (int k = first; k < first + reader.width; ++k)
                allShort = allShort && IsShortDecimal(fields[static_cast<size_t>(k)]);
            // Loading the 8 bytes before the group's first stop would reach before the line;
            // only the line's first field is then loaded from its start.
            const bool nearStart = bounds[static_cast<size_t>(first) + 1] - start < 8 &&
                                   (first > 0 || bounds[2] - start < 8);
            const bool read = ((unread >> group) & 1) == 0;
            if (allShort && !nearStart) {
                EXPECT_TRUE(read) << where << " group " << group;
            }
            if (!allShort) {
                EXPECT_FALSE(read) << where << " group " << group;
            }
            if (!read)
                continue;
            for (int k = first; k < first + reader.width; ++k) {
                double expected = 0.0;
                ASSERT_TRUE(ParseNumber(fields[static_cast<size_t>(k)], &expected)) << where;
                const double got = values[static_cast<size_t>(k)];
                ASSERT_EQ(std::signbit(got), std::signbit(expected)) << where << " #" << k;
                ASSERT_EQ(got, expected) << where << " #" << k;
            }
        }
    }
}

// Short decimals of every length and form, the kth of a row.
std::string ShortField(int k) {
    static const char* const kForms[] = {
        "7",        "-4",       "0.5",      "-1.25",    "98765",    "-3.1416",  "12.34567",
        "-9876543", "4.",       ".25",      "-0",       "-0.0",     "-.5",      "-0.",
        "12345678", ".1234567", "1234567.", "-.123456", "00000000", "-0000000", "99999999",
        "9999999.", ".9999999", "-999999.", "1.",       ".5",       "0",        "31"};
    return kForms[k % 28];
}

// Rows of 4 to 40 short decimals: every group read, whatever the lengths of the first fields
// (which decide how the first group is loaded) and however the last group overlaps.
TEST(ShortFields, RowsOfShortDecimalsAreReadInEveryGroup) {
    const std::vector<Reader> readers = SupportedReaders();
    if (readers.empty())
        GTEST_SKIP() << "no reader of several fields at once on this processor";
    for (const Reader& reader : readers) {
        for (int count = reader.width; count <= 40; ++count) {
            for (int shift = 0; shift < 28; ++shift) {
                std::vector<std::string> fields;
                for (int k = 0; k < count; ++k)
                    fields.push_back(ShortField(k + shift));
                ExpectGroups(reader, fields);
            }
        }
    }
}

// One field of another kind in every place of rows of 4 to 40 fields: only the groups that hold
// it are refused (two, where the last group overlaps the one before), the others still read.
TEST(ShortFields, AFieldOfAnotherKindRefusesOnlyItsGroups) {
    const std::vector<Reader> readers = SupportedReaders();
    if (readers.empty())
        GTEST_SKIP() << "no reader of several fields at once on this processor";
    const char* const others[] = {
        "-",   ".",    "-.",  "",          "1.2.3",     "..",        "1..",       "--1",  "1-",
        "-1-", "-1.-", ".-1", "1e5",       "+1",        " 1",        "1 ",        "x",    "1x",
        "/",   ":",    "0x1", "123456789", "-12345678", "1234.5678", "-.1234567", "\xb7", "1\xb7"};
    for (const Reader& reader : readers) {
        for (int count : {reader.width, reader.width + 1, 11, 12, 16, 17, 23, 28, 31, 40}) {
            for (const char* other : others) {
                for (int at = 0; at < count; ++at) {
                    std::vector<std::string> fields;
                    for (int k = 0; k < count; ++k)
                        fields.push_back(ShortField(k + 4));
                    fields[static_cast<size_t>(at)] = other;
                    ExpectGroups(reader, fields);
                }
            }
        }
    }
}

// A byte that is not a digit (a letter, the neighbours of the digits, a second point or minus,
// a blank, a high byte, NUL) in every place of fields of one to eight bytes.
TEST(ShortFields, ABadByteAnywhereInAFieldRefusesItsGroup) {
    const std::vector<Reader> readers = SupportedReaders();
    if (readers.empty())
        GTEST_SKIP() << "no reader of several fields at once on this processor";
    const std::string bytes[] = {
        "x", "/", ":", "e", ".", "-", "+", " ", "\xb7", "\xff", std::string(1, '\0')};
    for (const Reader& reader : readers) {
        for (const char* digits : {"12345678", "1.345678", "-1.34567"}) {
            for (int length = 1; length <= 8; ++length) {
                for (int place = 0; place < length; ++place) {
                    for (const std::string& byte : bytes) {
                        std::string field = std::string(digits).substr(0, length);
                        field.replace(static_cast<size_t>(place), 1, byte);
                        for (int at : {0, 1, 5, 9, 11}) {
                            std::vector<std::string> fields;
                            for (int k = 0; k < 12; ++k)
                                fields.push_back(ShortField(k + 7));
                            fields[static_cast<size_t>(at)] = field;
                            ExpectGroups(reader, fields);
                        }
                    }
                }
            }
        }
    }
}

} // namespace
