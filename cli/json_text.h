// Pieces of JSON text for the tool's --json and jsonl output.
#pragma once

#include <string>
#include <string_view>

// `text` as a JSON string: in double quotes, with '"', '\' and control bytes escaped.
void AppendJsonString(std::string_view text, std::string* out);

// A float as the shortest decimal that reads back as the same float; null when not finite.
void AppendJsonFloat(float value, std::string* out);

// A double with 17 significant digits where needed (reads back exactly); null when not finite.
void AppendJsonDouble(double value, std::string* out);

// The shortest text ("%.6g" to "%.9g") that reads back as the same float: 0.01, not
// 0.00999999978.
std::string ShortestFloatText(float value);
