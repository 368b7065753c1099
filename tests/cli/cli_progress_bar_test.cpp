// The progress bar of `vorbix score`: at most ten drawings a second, with rows per second.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/progress_bar.h"

namespace {

std::string Drawn(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        text += static_cast<char>(c);
    return text;
}

TEST(CliProgressBar, DrawsAtMostTenTimesASecondWithRowsPerSecond) {
    std::FILE* terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    ProgressBar bar;
    bar.terminal = terminal;
    bar.totalBytes = 1000;
    struct Step {
        double at;
        long long bytes;
        long long rows;
        bool drawn;
    };
    const Step steps[] = {
        {0.0, 0, 0, true},        // the first update draws at once
        {0.05, 500, 1000, false}, // too soon
        {0.099, 600, 1200, false},
        {0.1, 700, 1400, true},   // a tenth of a second after the last drawing
        {0.15, 800, 1600, false}, // too soon again
        {0.5, 1000, 2000, true},
    };
    size_t length = 0;
    for (const Step& step : steps) {
        UpdateProgressAt(&bar, step.bytes, step.rows, step.at);
        const std::string text = Drawn(terminal);
        EXPECT_EQ(text.size() > length, step.drawn) << step.at;
        length = text.size();
    }
    const std::string text = Drawn(terminal);
    EXPECT_NE(text.find("[" + std::string(28, '#') + std::string(12, '.') +
                        "]  70.0% 1400 rows, 14000 rows/s"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("100.0% 2000 rows, 4000 rows/s"), std::string::npos) << text;
    std::fclose(terminal);
}

} // namespace
