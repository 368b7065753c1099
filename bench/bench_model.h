// The model the worksheet-call benchmarks score: 28 inputs, 20 hidden units and one output,
// with scaled input and output columns, as a typical worksheet model has.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/enn_writer.h"

constexpr int kBenchModelInputs = 28;
constexpr int kBenchModelHidden = 20;

// The weights come from fixed sine and cosine formulas rather than a random source, so each run
// scores the same network.
inline std::string BenchModelText() {
    constexpr int kInputs = kBenchModelInputs;
    constexpr int kHidden = kBenchModelHidden;
    std::vector<std::string> lines = ParamLines();
    lines.push_back(NetHeader(2, kInputs, kHidden, 1));
    // Input by input, with the hidden units varying fastest: the weight from input i to unit h is
    // at i * 20 + h, so input 1, unit 0 is value 20 of 560. Swapping the loops would change the
    // network.
    std::vector<double> inputHidden;
    for (int i = 0; i < kInputs; ++i)
        for (int h = 0; h < kHidden; ++h)
            inputHidden.push_back(std::sin(i * 7.0 + h * 3.0) * 0.5);
    lines.push_back(FixedSection("N2", inputHidden, 6));
    std::vector<double> hiddenBias;
    for (int h = 0; h < kHidden; ++h)
        hiddenBias.push_back(h % 2 ? 0.1 : -0.1);
    lines.push_back(Section("N3", hiddenBias));
    std::vector<double> hiddenOutput;
    for (int h = 0; h < kHidden; ++h)
        hiddenOutput.push_back(std::cos(h * 1.3));
    lines.push_back(FixedSection("N4", hiddenOutput, 6));
    lines.push_back(Section("N5", {0.05}));
    lines.push_back("N99");
    // The 29 columns are the 28 inputs and one output, matching the 28 D6 lines and the D7 line
    // that follow.
    lines.push_back(DataHeader(0, kInputs + 1, 0, kInputs, 1));
    for (int i = 0; i < kInputs; ++i)
        lines.push_back(Descriptor("D6", Column(i, 0.1, -5, "I", "in", "x")));
    lines.push_back(Descriptor("D7", Column(0, 0.8, -0.1, "O", "out", "y")));
    return RenderEnn(lines, LineEnd::kLf);
}
