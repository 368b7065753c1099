#include "model/memory.h"

#include <cstdint>
#include <cstdlib>

namespace {
long failureCountdown = 0;
long liveBlocks = 0;
} // namespace

long LiveAllocationCount() {
    return liveBlocks;
}

void SetAllocFailureCountdown(long countdown) {
    failureCountdown = countdown;
}

void* ZeroAlloc(std::size_t count, std::size_t size) {
    if (failureCountdown > 0 && --failureCountdown == 0)
        return nullptr;
    if (count == 0 || size == 0 || count > SIZE_MAX / size)
        return nullptr;
    void* block = std::calloc(count, size);
    if (block != nullptr)
        ++liveBlocks;
    return block;
}

void ZeroFree(void* block) {
    if (block != nullptr)
        --liveBlocks;
    std::free(block);
}

float* alloc_floats(int count) {
    return count < 1 ? nullptr : static_cast<float*>(ZeroAlloc(count, sizeof(float)));
}

int* alloc_ints(int count) {
    return count < 1 ? nullptr : static_cast<int*>(ZeroAlloc(count, sizeof(int)));
}
