// A one-line progress bar on a terminal, redrawn only when its text changes.
#pragma once

#include <cstdio>

struct ProgressBar {
    std::FILE* terminal = nullptr; // null: no bar
    long long totalBytes = 0;      // 0: size unknown, only the row count is shown
    int shownPermille = -1;
    long long shownRows = -1;
    bool visible = false;
    int shownLength = 0; // characters of the text on screen, for clearing exactly that
};

// Draws the bar for `doneBytes` of the input and `rows` rows when its text would change.
void UpdateProgress(ProgressBar* bar, long long doneBytes, long long rows);
// Removes the bar from the screen (before a message, and at the end).
void ClearProgress(ProgressBar* bar);
