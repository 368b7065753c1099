// The model directory of the worksheet fuzzer: a few valid and a few broken ENN files.
#pragma once

#include <string>
#include <vector>

// Writes the models into a fresh directory once per process and returns it (trailing "/").
const std::string& FuzzModelDirectory();

// Model names a fuzzed text may pick: the files written, plus names with no file behind them
// and names the add-in must refuse.
const std::vector<std::string>& FuzzModelNames();

// A valid model and its input count, for the normal call that must keep working.
constexpr const char* kHealthyModel = "sample";
constexpr int kHealthyInputs = 4;
