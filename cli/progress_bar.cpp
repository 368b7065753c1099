#include "cli/progress_bar.h"

namespace {

constexpr int kBarWidth = 40;
// Without a size the row count is redrawn this often.
constexpr long long kRowStep = 1 << 16;

} // namespace

void UpdateProgress(ProgressBar* bar, long long doneBytes, long long rows) {
    if (bar->terminal == nullptr)
        return;
    if (bar->totalBytes > 0) {
        long long permille =
            doneBytes >= bar->totalBytes ? 1000 : doneBytes * 1000 / bar->totalBytes;
        if (permille == bar->shownPermille && bar->visible)
            return;
        bar->shownPermille = static_cast<int>(permille);
        char cells[kBarWidth + 1];
        int filled = static_cast<int>(permille * kBarWidth / 1000);
        for (int i = 0; i < kBarWidth; ++i)
            cells[i] = i < filled ? '#' : '.';
        cells[kBarWidth] = '\0';
        bar->shownLength = std::fprintf(bar->terminal, "\r[%s] %3lld.%lld%% %lld rows", cells,
                                        permille / 10, permille % 10, rows);
    } else {
        if (bar->visible && rows / kRowStep == bar->shownRows / kRowStep)
            return;
        bar->shownLength = std::fprintf(bar->terminal, "\r%lld rows", rows);
    }
    bar->shownRows = rows;
    bar->visible = true;
    std::fflush(bar->terminal);
}

void ClearProgress(ProgressBar* bar) {
    if (bar->terminal == nullptr || !bar->visible)
        return;
    std::fprintf(bar->terminal, "\r%*s\r", bar->shownLength > 1 ? bar->shownLength - 1 : 0, "");
    std::fflush(bar->terminal);
    bar->visible = false;
}
