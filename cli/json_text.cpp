/*
 * Builds JSON strings and numbers by appending to a caller's string. Numbers are printed with
 * growing precision until the text parses back to the same value; non-finite ones become null,
 * because JSON has no notation for them.
 */
#include "cli/json_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

void AppendJsonString(std::string_view text, std::string* out) {
    out->push_back('"');
    for (char c : text) {
        // In a signed char, bytes from 0x80 up would be negative and pass for control bytes. As
        // unsigned they are copied unchanged, so UTF-8 text stays intact.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(c);
        } else if (u < 0x20 || u == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out->append(escape);
        } else {
            out->push_back(c);
        }
    }
    out->push_back('"');
}

std::string ShortestFloatText(float value) {
    char text[32];
    // Nine digits are enough for any finite float. NaN equals nothing, so it goes through all four
    // tries and keeps the last text.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
            break;
    }
    return text;
}

void AppendJsonFloat(float value, std::string* out) {
    if (!std::isfinite(value)) {
        out->append("null");
        return;
    }
    out->append(ShortestFloatText(value));
}

void AppendJsonDouble(double value, std::string* out) {
    if (!std::isfinite(value)) {
        out->append("null");
        return;
    }
    char text[40];
    // 0.1 is done at 15 digits, while the sum 0.1 + 0.2 needs 17: 0.30000000000000004.
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    out->append(text);
}
