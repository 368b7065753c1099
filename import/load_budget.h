// A cap on the heap one load may take, so that a tiny file with absurd counts fails at once
// instead of allocating gigabytes (and then reading billions of stale values).
#pragma once

#include <cstddef>
#include <cstdint>

struct TokenStream;

// 256 MiB: room for about 2 million training patterns of 30 columns, far beyond any network a
// worksheet evaluates, and well inside a 32-bit Excel process.
constexpr int64_t kLoadBudgetBytes = int64_t{256} * 1024 * 1024;

// The budget of the loads that start from now on: kLoadBudgetBytes, or less for a test or the
// fuzzer (under AddressSanitizer, large zero-filled blocks are slow; the checks are the same at
// any size). Values outside 1 .. kLoadBudgetBytes restore the default.
void SetLoadBudget(int64_t bytes);
int64_t LoadBudget();

// Heap cost of count elements of the given size (0 for a count below 1), and of a row-table
// matrix of rows x cols floats, each row counted with its pointer and allocator overhead.
int64_t VectorCost(int32_t count, std::size_t elementSize);
int64_t MatrixCost(int32_t rows, int32_t cols);

// Takes bytes from the load's budget. False, with the reason noted, when they are not left.
bool ChargeLoadBudget(TokenStream* stream, int64_t bytes, const char* what);
