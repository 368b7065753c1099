#include "cli/row_splitting.h"

#include "cli/number_parsing.h"

char DetectSeparator(std::string_view line) {
    for (char candidate : {';', '\t', ','}) {
        if (line.find(candidate) != std::string_view::npos)
            return candidate;
    }
    return ' ';
}

bool IsBlankLine(std::string_view line) {
    return TrimBlanks(line).empty();
}

void SplitFields(std::string_view line, char separator, std::vector<std::string_view>* fields) {
    fields->clear();
    if (IsBlankLine(line))
        return;
    if (separator == ' ') {
        size_t pos = 0;
        while (pos < line.size()) {
            while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
                ++pos;
            size_t start = pos;
            while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t')
                ++pos;
            if (pos > start)
                fields->push_back(line.substr(start, pos - start));
        }
        return;
    }
    size_t start = 0;
    while (true) {
        size_t end = line.find(separator, start);
        if (end == std::string_view::npos) {
            fields->push_back(TrimBlanks(line.substr(start)));
            return;
        }
        fields->push_back(TrimBlanks(line.substr(start, end - start)));
        start = end + 1;
    }
}

bool ParseNumericRow(std::string_view line, char separator, std::vector<double>* values) {
    values->clear();
    const char* p = line.data();
    const char* end = p + line.size();
    auto skipSpaces = [&p, end] {
        while (p != end && *p == ' ')
            ++p;
    };
    skipSpaces();
    while (true) {
        double value = 0.0;
        p = ReadNumberAt(p, end, &value);
        if (p == nullptr)
            return false;
        values->push_back(value);
        if (separator == ' ') {
            if (p != end && *p != ' ' && *p != '\t')
                return false;
            while (p != end && (*p == ' ' || *p == '\t'))
                ++p;
        } else {
            skipSpaces();
            if (p != end) {
                if (*p != separator)
                    return false;
                ++p;
                skipSpaces();
                if (p == end)
                    return false; // an empty last field
            }
        }
        if (p == end)
            return true;
    }
}
