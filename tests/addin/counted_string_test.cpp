// The counted-string helpers: comparison without regard to case and the copy into C storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "excel/counted_string.h"

namespace {

TEST(PStrEqualNoCase, ComparesLengthThenLettersIgnoringCase) {
    const struct {
        std::string a, b; // counted strings
        int result;
    } cases[] = {
        // Whole procedure names in another case, or a letter longer or shorter, are rows of
        // Registration.AutoRegisterMatchesWholeNamesWithoutRegardToCase; here the edge bytes.
        {std::string(1, '\0'), std::string(1, '\0'), 0},
        {std::string("\x01@"), std::string("\x01`"), 1}, // neighbours of the letters
        {std::string("\x01["), std::string("\x01{"), 1},
        {std::string("\x01\xc4"), std::string("\x01\xe4"), 1}, // only A to Z fold
        {std::string("\x03"
                     "a1Z"),
         std::string("\x03"
                     "A1z"),
         0},
        // Characters behind the length are not compared.
        {std::string("\x02"
                     "abX"),
         std::string("\x02"
                     "abY"),
         0},
    };
    for (const auto& c : cases) {
        auto a = reinterpret_cast<const unsigned char*>(c.a.data());
        auto b = reinterpret_cast<const unsigned char*>(c.b.data());
        EXPECT_EQ(PStrEqualNoCase(a, b), c.result) << c.a << " / " << c.b;
        EXPECT_EQ(PStrEqualNoCase(b, a), c.result) << c.b << " / " << c.a;
    }
}

TEST(PStrToC, CopiesTheCharactersAndTerminates) {
    char buffer[12];
    std::vector<unsigned char> name = PStrFromString("model");
    std::fill(buffer, buffer + sizeof buffer, 'x');
    PStrToC(name.data(), buffer);
    EXPECT_STREQ(buffer, "model");

    std::vector<unsigned char> empty = PStrFromString("");
    PStrToC(empty.data(), buffer);
    EXPECT_STREQ(buffer, "");

    std::vector<unsigned char> withNul = PStrFromString(std::string("ab\0cd", 5));
    std::fill(buffer, buffer + sizeof buffer, 'x');
    PStrToC(withNul.data(), buffer);
    EXPECT_EQ(std::string(buffer, 6), std::string("ab\0\0\0\0", 6));
}

// The helpers of programs that hold texts as std::string: a length byte and the characters, no
// terminator, and nothing past the 255 characters a length byte can count.
TEST(PStrFromString, MakesExactlyTheCountedStringThatPStrToStringReads) {
    for (const std::string& chars :
         {std::string(), std::string("a\0b", 3), std::string(255, 'x'), std::string(300, 'y')}) {
        const std::vector<unsigned char> counted = PStrFromString(chars);
        const std::size_t kept = std::min<std::size_t>(chars.size(), 255);
        ASSERT_EQ(counted.size(), kept + 1);
        EXPECT_EQ(counted[0], kept);
        EXPECT_EQ(PStrToString(counted.data()), chars.substr(0, kept));
    }
}

} // namespace
