// The token reader and the number conversions against a plain reference of their rules:
// - tokens: runs of bytes above 32, everything from 0 to 32 separates, nothing at or after the
//   first 0x1A byte exists; a token longer than kMaxTokenLength is cut and fails the stream;
// - integers: optional sign and decimal digits, the rest ignored, saturating at the int32 range;
// - reals: the longest decimal prefix (sign, digits, ".", fraction, exponent with e, E, d or D)
//   converted by strtod in the C locale, stored as the nearest float;
// - at end of file a number reader converts its own last token again.
// Any difference traps, so this checks the results, not only the absence of crashes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "import/number_readers.h"
#include "import/token_stream.h"
#include "tests/support/bits.h"
#include "tests/support/temp_files.h"

namespace {

void Check(bool ok, const char* what, const std::string& token) {
    if (ok)
        return;
    std::fprintf(stderr, "fuzz_tokens: %s differs for token \"%s\"\n", what, token.c_str());
    std::abort();
}

std::vector<std::string> ReferenceTokens(const uint8_t* data, std::size_t size) {
    std::vector<std::string> tokens;
    std::string current;
    bool inToken = false;
    for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i) {
        if (data[i] > 32) {
            current.push_back(static_cast<char>(data[i]));
            inToken = true;
        } else if (inToken) {
            tokens.push_back(current);
            current.clear();
            inToken = false;
        }
    }
    if (inToken)
        tokens.push_back(current);
    return tokens;
}

int32_t ReferenceInt(const std::string& token) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        negative = token[i++] == '-';
    int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (token[i] - '0'), int64_t{1} << 40);
    value = negative ? -value : value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The longest prefix of the decimal form, with "d"/"D" written as "e", through strtod.
double ReferenceReal(const std::string& token) {
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        ++i;
    const std::size_t mantissa = i;
    while (i < token.size() && IsDigit(token[i]))
        ++i;
    bool digits = i > mantissa;
    if (i < token.size() && token[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < token.size() && IsDigit(token[i]))
            ++i;
        digits = digits || i > fraction;
    }
    if (!digits)
        return 0.0;
    std::string prefix = token.substr(0, i);
    if (i < token.size() && std::strchr("eEdD", token[i]) != nullptr) {
        std::size_t j = i + 1;
        if (j < token.size() && (token[j] == '+' || token[j] == '-'))
            ++j;
        const std::size_t exponent = j;
        while (j < token.size() && IsDigit(token[j]))
            ++j;
        if (j > exponent)
            prefix = token.substr(0, i) + "e" + token.substr(i + 1, j - i - 1);
    }
    return std::strtod(prefix.c_str(), nullptr);
}

// IEEE double-to-float rounding as the hardware does it (an infinity beyond the float range).
__attribute__((no_sanitize("float-cast-overflow"))) float HardwareFloat(double value) {
    volatile double v = value;
    return static_cast<float>(v);
}

void CheckConversions(const std::string& token) {
    Check(ParseLeadingInt(token.c_str()) == ReferenceInt(token), "integer", token);
    const double real = ReferenceReal(token);
    Check(SameBits(ParseLeadingReal(token.c_str()), real), "real", token);
    Check(SameBits(ToStoredFloat(real), HardwareFloat(real)), "stored float", token);
}

// What each number reader last read, across every run of this process (their buffers live as
// long as the process, as the add-in's do).
std::string lastOf[3];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::vector<std::string> tokens = ReferenceTokens(data, size);
    for (const std::string& token : tokens)
        if (token.size() <= kMaxTokenLength)
            CheckConversions(token);

    static const std::string path = MakeMemoryTempDir("fuzz") + "tokens.enn";
    if (!WriteFile(path, data, size))
        return 0;
    static TokenStream stream;
    if (!OpenTokenStream(&stream, path.c_str()))
        return 0;

    // Every token through one of the three number readers in turn, then one more read of each.
    std::size_t index = 0;
    for (const std::string& token : tokens) {
        const std::string seen = token.substr(0, kMaxTokenLength);
        const int reader = static_cast<int>(index++ % 3);
        if (reader == 0)
            Check(ReadInt(&stream) == ReferenceInt(seen), "ReadInt", seen);
        else if (reader == 1)
            Check(ReadLong(&stream) == ReferenceInt(seen), "ReadLong", seen);
        else
            Check(SameBits(ReadFloat(&stream), ReferenceReal(seen)), "ReadFloat", seen);
        lastOf[reader] = seen;
        Check(stream.failed == (token.size() > kMaxTokenLength), "overlong token failure", seen);
        if (stream.failed)
            break; // the load stops here; what follows is never read
    }
    if (!stream.failed) {
        Check(ReadInt(&stream) == ReferenceInt(lastOf[0]), "ReadInt at end", lastOf[0]);
        Check(ReadLong(&stream) == ReferenceInt(lastOf[1]), "ReadLong at end", lastOf[1]);
        Check(SameBits(ReadFloat(&stream), ReferenceReal(lastOf[2])), "ReadFloat at end",
              lastOf[2]);
        char buffer[kTokenBufferBytes] = "untouched";
        Check(ReadToken(&stream, buffer, sizeof buffer) == -1 &&
                  std::strcmp(buffer, "untouched") == 0,
              "ReadToken at end", buffer);
        Check(stream.exhausted, "exhausted flag", "");
    }
    CloseTokenStream(&stream);
    return 0;
}
