/*
 * Finds table columns by name in two passes, exact first and then loose, and assigns columns to a
 * list of names with a shared set of marks that keeps one column from serving two inputs.
 */
#include "cli/column_matching.h"

#include "cli/number_parsing.h"

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

int FindHeaderColumn(const std::vector<std::string>& header, std::string_view name,
                     const std::vector<bool>* taken) {
    if (TrimBlanks(name).empty())
        return -1;
    auto free = [taken](size_t k) { return taken == nullptr || !(*taken)[k]; };
    for (size_t k = 0; k < header.size(); ++k) {
        if (free(k) && header[k] == name)
            return static_cast<int>(k);
    }
    // Only after the exact pass has seen the whole header: with columns X1 and x1, the name x1
    // gives 1, not 0.
    const std::string_view trimmed = TrimBlanks(name);
    for (size_t k = 0; k < header.size(); ++k) {
        if (free(k) && SameIgnoringCase(TrimBlanks(header[k]), trimmed))
            return static_cast<int>(k);
    }
    return -1;
}

std::vector<int> MatchInputNames(const std::vector<std::string>& header,
                                 const std::vector<std::string>& inputNames) {
    std::vector<bool> taken(header.size(), false);
    std::vector<int> columns;
    for (const std::string& name : inputNames) {
        const int column = FindHeaderColumn(header, name, &taken);
        // Two inputs named x against the header x,x get columns 0 and 1; a third gets -1.
        if (column >= 0)
            taken[static_cast<size_t>(column)] = true;
        columns.push_back(column);
    }
    return columns;
}
