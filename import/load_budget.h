// A cap on the heap one loaded network may hold, so that a tiny file with absurd counts fails at
// once instead of allocating gigabytes (and then reading billions of stale values), and so that
// the network kept in memory, with the one that replaces it, fits in a 32-bit Excel.
#pragma once

#include <cstddef>
#include <cstdint>

struct TokenStream;

// 256 MiB for everything a loaded network holds: the arrays of its file, its records and the
// copies made for evaluation. A replacement is loaded before the old network is destroyed, so
// two of them (512 MiB) must fit beside a large workbook in a 32-bit Excel's 2 GiB. That still
// leaves room for a network of 20 million weights, far beyond any a worksheet evaluates.
constexpr int64_t kLoadBudgetBytes = int64_t{256} * 1024 * 1024;

// What a heap block costs beyond the bytes asked for: the allocator's size header and the C
// heap's own bookkeeping and rounding, rounded up. One-float rows still cost real memory.
constexpr int64_t kBlockOverheadBytes = 48;

// The budget of the loads that start from now on: kLoadBudgetBytes, or less for a test or the
// fuzzer (under AddressSanitizer, large zero-filled blocks are slow; the checks are the same at
// any size). Values outside 1 .. kLoadBudgetBytes restore the default.
void SetLoadBudget(int64_t bytes);
int64_t LoadBudget();

// Heap cost of count elements of the given size (0 for a count below 1), of a row-table matrix
// of rows x cols floats, each row counted with its pointer and allocator overhead, and of one
// block of the given bytes (0 for none). Past the largest budget the figures stop growing
// exactly but stay above it.
int64_t VectorCost(int32_t count, std::size_t elementSize);
int64_t MatrixCost(int32_t rows, int32_t cols);
int64_t BlockCost(uint64_t bytes);

// Takes bytes from the load's budget. False, with the reason noted, when they are not left.
bool ChargeLoadBudget(TokenStream* stream, int64_t bytes, const char* what);
