// Matching the columns of a table's header to the names of a model's inputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The header column (counted from 0) named `name`: the first whose name equals it byte for byte,
// else the first that equals it when both lose their surrounding blanks and ASCII letters are
// compared without case; -1 when none does or `name` is empty. Columns marked in `taken` (when
// given) are passed over.
int FindHeaderColumn(const std::vector<std::string>& header, std::string_view name,
                     const std::vector<bool>* taken = nullptr);

// The header column of each input name, in order (-1 where none): each input takes the column
// that FindHeaderColumn finds among those that no earlier input took, so inputs of the same name
// take the columns of that name in turn. An empty input name matches no column.
std::vector<int> MatchInputNames(const std::vector<std::string>& header,
                                 const std::vector<std::string>& inputNames);
