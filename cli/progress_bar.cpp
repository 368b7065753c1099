/*
 * Draws a one-line text bar by returning to the line's start and writing over what is there. All
 * state sits in the caller's ProgressBar: the time of the first update, that of the last drawing
 * and the widest text so far, which later drawings and the clearing pad against. An update passes
 * the time check before anything is printed, and a null terminal turns the calls into no-ops.
 */
#include "cli/progress_bar.h"

#include <chrono>
#include <cmath>

namespace {

constexpr int kBarWidth = 40;

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void UpdateProgress(ProgressBar* bar, long long doneBytes, long long rows) {
    if (bar->terminal == nullptr)
        return;
    UpdateProgressAt(bar, doneBytes, rows, SteadySeconds());
}

void UpdateProgressAt(ProgressBar* bar, long long doneBytes, long long rows, double nowSeconds) {
    if (bar->terminal == nullptr)
        return;
    if (bar->startSeconds < 0.0)
        bar->startSeconds = nowSeconds;
    // A negative drawnSeconds means nothing was drawn yet, so the first update passes at once.
    if (bar->drawnSeconds >= 0.0 && nowSeconds - bar->drawnSeconds < kProgressInterval)
        return;
    bar->drawnSeconds = nowSeconds;
    const double elapsed = nowSeconds - bar->startSeconds;
    // On the first update elapsed is 0: the rate stays 0 and is left out of the text.
    const long long perSecond =
        elapsed > 0.0 ? std::llround(static_cast<double>(rows) / elapsed) : 0;
    char speed[48] = "";
    if (perSecond > 0)
        std::snprintf(speed, sizeof speed, ", %lld rows/s", perSecond);
    int length = 0;
    if (bar->totalBytes > 0) {
        long long permille =
            doneBytes >= bar->totalBytes ? 1000 : doneBytes * 1000 / bar->totalBytes;
        char cells[kBarWidth + 1];
        // Both divisions round down: 333 of 1000 bytes is permille 333, shown as 33.3% with 13 of
        // 40 cells filled.
        int filled = static_cast<int>(permille * kBarWidth / 1000);
        for (int i = 0; i < kBarWidth; ++i)
            cells[i] = i < filled ? '#' : '.';
        cells[kBarWidth] = '\0';
        length = std::fprintf(bar->terminal, "\r[%s] %3lld.%lld%% %lld rows%s", cells,
                              permille / 10, permille % 10, rows, speed);
    } else {
        length = std::fprintf(bar->terminal, "\r%lld rows%s", rows, speed);
    }
    // A shorter text than the one before leaves the rest of that on screen: blanked out.
    if (length < bar->shownLength) {
        std::fprintf(bar->terminal, "%*s", bar->shownLength - length, "");
    } else {
        bar->shownLength = length;
    }
    bar->visible = true;
    std::fflush(bar->terminal);
}

void ClearProgress(ProgressBar* bar) {
    if (bar->terminal == nullptr || !bar->visible)
        return;
    // The stored length counts the leading '\r', which takes no column, hence one less.
    std::fprintf(bar->terminal, "\r%*s\r", bar->shownLength > 1 ? bar->shownLength - 1 : 0, "");
    std::fflush(bar->terminal);
    bar->visible = false;
}
