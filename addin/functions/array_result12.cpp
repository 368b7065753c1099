#include "addin/functions/array_result12.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "addin/functions/result_texts.h"

namespace {

// A result block: its size in records, then the record, then the cells. The size lets a block
// given back be used again for a result that fits in it.
struct BlockHead {
    std::size_t records; // the record and the cells it has room for
    std::size_t pad;     // keeps the record at 16 bytes from the block's start
};
static_assert(sizeof(BlockHead) % alignof(XLOPER12) == 0, "record alignment");

// The largest block kept for the next result: 8 MiB, a column of 262,143 rows. Larger ones go
// back to the heap at once, so that no more than this stays held between calls.
constexpr std::size_t kKeptBytes = std::size_t{8} << 20;

BlockHead* HeadOf(XLOPER12* record) {
    return reinterpret_cast<BlockHead*>(reinterpret_cast<char*>(record) - sizeof(BlockHead));
}

void ReleaseBlock(BlockHead* head) {
    ::operator delete(head, std::nothrow);
}

// The last block given back, kept so that a table scored again and again reuses pages it has
// already written instead of taking fresh ones from the system (each a page fault) per call.
// One slot shared by all threads through atomic exchange; released when the add-in unloads.
struct KeptBlock {
    std::atomic<BlockHead*> head{nullptr};
    ~KeptBlock() { ReleaseBlock(head.exchange(nullptr)); }
};

KeptBlock& Kept() {
    static KeptBlock kept;
    return kept;
}

} // namespace

XLOPER12* NewArrayResult12(int32_t rows, int32_t columns, ArrayStatus* status,
                           std::size_t extraBytes) {
    std::size_t bytes = 0;
    if (!ResultBytes(rows, columns, sizeof(XLOPER12), &bytes) || extraBytes > PTRDIFF_MAX / 2) {
        *status = ArrayStatus::kTooLarge;
        return nullptr;
    }
    // The record first, the cells behind it, then the room for texts, counted in whole records:
    // one allocation and one release per result.
    const std::size_t records =
        bytes / sizeof(XLOPER12) + 1 + (extraBytes + sizeof(XLOPER12) - 1) / sizeof(XLOPER12);
    BlockHead* head = Kept().head.exchange(nullptr);
    if (head != nullptr && head->records < records) {
        ReleaseBlock(head);
        head = nullptr;
    }
    if (head == nullptr) {
        if (records > (PTRDIFF_MAX - sizeof(BlockHead)) / sizeof(XLOPER12)) {
            *status = ArrayStatus::kTooLarge;
            return nullptr;
        }
        head = static_cast<BlockHead*>(
            ::operator new(sizeof(BlockHead) + records * sizeof(XLOPER12), std::nothrow));
        if (head == nullptr) {
            *status = ArrayStatus::kNoMemory;
            return nullptr;
        }
        head->records = records;
        head->pad = 0;
    }
    auto* block = reinterpret_cast<XLOPER12*>(head + 1);
    block->xltype = xltypeMulti | xlbitDLLFree;
    block->val.array.lparray = block + 1;
    block->val.array.rows = rows;
    block->val.array.columns = columns;
    *status = ArrayStatus::kMade;
    return block;
}

void* ArrayResultExtra12(XLOPER12* record) {
    const std::size_t cells = static_cast<std::size_t>(record->val.array.rows) *
                              static_cast<std::size_t>(record->val.array.columns);
    return record + 1 + cells;
}

bool IsArrayResult12(const XLOPER12* record) {
    return record != nullptr && record->xltype == (xltypeMulti | xlbitDLLFree) &&
           record->val.array.lparray == record + 1;
}

void FreeArrayResult12(XLOPER12* record) {
    if (record == nullptr)
        return;
    BlockHead* head = HeadOf(record);
    // Marked as no longer a result: a second give-back of the same record is not taken for one.
    record->xltype = xltypeNil;
    if (head->records * sizeof(XLOPER12) > kKeptBytes) {
        ReleaseBlock(head);
        return;
    }
    ReleaseBlock(Kept().head.exchange(head));
}

void SetRowCell12(XLOPER12* cell, const RowCell& value) {
    switch (value.kind) {
    case RowCellKind::Number:
        cell->xltype = xltypeNum;
        cell->val.num = value.number;
        break;
    case RowCellKind::CountMismatch:
        cell->xltype = xltypeStr;
        // Excel only reads a returned text; the constant storage is never written through this.
        cell->val.str = const_cast<XCHAR*>(WideResultText(kErrPI));
        break;
    default:
        cell->xltype = xltypeErr;
        cell->val.err = value.errorCode;
        break;
    }
}

void ArrayResultSink::PutRow(int32_t row, const RowCell* cells, int32_t width) {
    XLOPER12* target = array_->val.array.lparray + static_cast<std::size_t>(row) * width;
    for (int32_t c = 0; c < width; ++c)
        SetRowCell12(target + c, cells[c]);
}

void ArrayResultSink::PutRows(const int32_t* rows, const RowCell* cells, int32_t count,
                              int32_t width) {
    XLOPER12* const first = array_->val.array.lparray;
    if (width == 1) {
        // One output per row, almost always a number: written without the switch.
        for (int32_t i = 0; i < count; ++i) {
            XLOPER12* target = first + rows[i];
            if (cells[i].kind == RowCellKind::Number) {
                target->xltype = xltypeNum;
                target->val.num = cells[i].number;
            } else {
                SetRowCell12(target, cells[i]);
            }
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        PutRow(rows[i], cells + static_cast<std::size_t>(i) * width, width);
}
