#include "import/load_budget.h"

#include <atomic>

#include "import/load_failure.h"
#include "import/token_stream.h"

namespace {
// Read by every load as it starts; what a load has left is its own stream's budgetBytes.
std::atomic<int64_t> budget{kLoadBudgetBytes};
} // namespace

void SetLoadBudget(int64_t bytes) {
    budget.store(bytes >= 1 && bytes <= kLoadBudgetBytes ? bytes : kLoadBudgetBytes,
                 std::memory_order_relaxed);
}

int64_t LoadBudget() {
    return budget.load(std::memory_order_relaxed);
}

int64_t VectorCost(int32_t count, std::size_t elementSize) {
    if (count < 1)
        return 0;
    return BlockCost(static_cast<uint64_t>(count) * elementSize);
}

int64_t BlockCost(uint64_t bytes) {
    if (bytes == 0)
        return 0;
    // Past the budget the exact figure does not matter; stop before int64 could overflow.
    if (bytes > static_cast<uint64_t>(kLoadBudgetBytes))
        return kLoadBudgetBytes + 1;
    return static_cast<int64_t>(bytes) + kBlockOverheadBytes;
}

int64_t MatrixCost(int32_t rows, int32_t cols) {
    if (rows < 1 || cols < 1)
        return 0;
    int64_t row = int64_t{cols} * static_cast<int64_t>(sizeof(float)) + kBlockOverheadBytes +
                  static_cast<int64_t>(sizeof(float*));
    // Past the budget the exact figure does not matter; stop before int64 could overflow.
    if (rows > kLoadBudgetBytes / row)
        return kLoadBudgetBytes + 1;
    return int64_t{rows} * row + kBlockOverheadBytes;
}

bool ChargeLoadBudget(TokenStream* stream, int64_t bytes, const char* what) {
    if (bytes > stream->budgetBytes) {
        NoteLoadFailure(stream, "%s need more than the %ld MiB a load may use", what,
                        static_cast<long>(LoadBudget() >> 20));
        return false;
    }
    stream->budgetBytes -= bytes;
    return true;
}
