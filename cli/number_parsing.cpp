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

const char* ReadNumberAt(const char* begin, const char* end, double* value) {
    // fast_float refuses a leading plus; people write "+1.5" and strtod reads it.
    if (end - begin >= 2 && *begin == '+' && IsDigitOrPoint(begin[1]))
        ++begin;
    if (begin == end)
        return nullptr;
    double parsed = 0.0;
    auto answer = fast_float::from_chars(begin, end, parsed);
    if (answer.ec != std::errc() || !std::isfinite(parsed))
        return nullptr;
    *value = parsed;
    return answer.ptr;
}

bool ParseNumber(std::string_view text, double* value) {
    text = TrimBlanks(text);
    const char* end = text.data() + text.size();
    double parsed = 0.0;
    if (ReadNumberAt(text.data(), end, &parsed) != end)
        return false;
    *value = parsed;
    return true;
}
