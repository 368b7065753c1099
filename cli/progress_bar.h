// A one-line progress bar on a terminal, redrawn at most ten times a second.
#pragma once

#include <cstdio>

struct ProgressBar {
    std::FILE* terminal = nullptr; // null: no bar
    long long totalBytes = 0;      // 0: size unknown, only the row count is shown
    double startSeconds = -1.0;    // of the first update, on the steady clock
    double drawnSeconds = -1.0;    // of the last drawing
    bool visible = false;
    int shownLength = 0; // characters of the text on screen, for clearing exactly that
};

// The shortest time between two drawings of the bar.
constexpr double kProgressInterval = 0.1;

// Draws the bar for `doneBytes` of the input and `rows` rows, with the rows per second since
// the first update, unless it was drawn less than kProgressInterval ago.
void UpdateProgress(ProgressBar* bar, long long doneBytes, long long rows);
// The same at the time `nowSeconds` (for tests).
void UpdateProgressAt(ProgressBar* bar, long long doneBytes, long long rows, double nowSeconds);
// Removes the bar from the screen (before a message, and at the end).
void ClearProgress(ProgressBar* bar);
