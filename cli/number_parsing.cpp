#include "cli/number_parsing.h"

#include <cmath>
#include <system_error>

#include <fast_float/fast_float.h>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigitOrPoint(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

} // namespace

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool ParseNumber(std::string_view text, double* value) {
    text = TrimBlanks(text);
    // fast_float refuses a leading plus; people write "+1.5" and strtod reads it.
    if (text.size() >= 2 && text.front() == '+' && IsDigitOrPoint(text[1]))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    double parsed = 0.0;
    const char* end = text.data() + text.size();
    auto answer = fast_float::from_chars(text.data(), end, parsed);
    if (answer.ec != std::errc() || answer.ptr != end || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}
