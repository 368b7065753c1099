// Heap memory for the model's records and arrays. Every allocation of the model and the import
// goes through here, so that tests can make one of them fail on purpose and can see what a
// loaded network holds.
#pragma once

#include <cstddef>
#include <cstdint>

// Zero-filled memory for count elements of size bytes, or null (also when count * size
// overflows or count is 0).
void* ZeroAlloc(std::size_t count, std::size_t size);
void ZeroFree(void* block);

// A zero-filled array of count floats or ints; null when count is below 1 or memory is short.
float* alloc_floats(int count);
int* alloc_ints(int count);

// Test hook: the allocation that is `countdown` allocations from now fails (1 = the next one);
// 0 switches failures off. Each later allocation succeeds again.
void SetAllocFailureCountdown(long countdown);

// Test hook: blocks handed out by ZeroAlloc and not yet released by ZeroFree, so that a test
// can see that a failed load leaves nothing behind.
long LiveAllocationCount();

// Test hook: the bytes those blocks were asked for (count * size each), so that a test can see
// what a loaded network really holds.
int64_t LiveAllocationBytes();
