#include "model/memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define VORBIX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORBIX_ASAN 1
#endif
#endif
#ifdef VORBIX_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Shared by every thread that loads or frees a network. The counters need no ordering with the
// blocks themselves (relaxed). The countdown is only ever taken one step from a positive value,
// in one compare-exchange, so exactly one allocation sees it reach zero however many threads
// allocate at once, and it never goes below zero.
std::atomic<long> failureCountdown{0};
std::atomic<long> liveBlocks{0};
std::atomic<int64_t> liveBytes{0};

// True for the one allocation that the countdown makes fail. Switched off (0), the countdown
// is only read, so that allocations make no shared writes for it.
bool CountdownFails() {
    long left = failureCountdown.load(std::memory_order_relaxed);
    while (left > 0) {
        if (failureCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return left == 1;
    }
    return false;
}

// Each block starts with its requested size, so that ZeroFree can take it off liveBytes. The
// header is as wide as malloc's alignment, so the caller's memory keeps that alignment.
constexpr std::size_t kHeaderBytes = alignof(std::max_align_t) > sizeof(std::size_t)
                                         ? alignof(std::max_align_t)
                                         : sizeof(std::size_t);

// Under AddressSanitizer the header is poisoned while the block is handed out, so that a write
// just before an array is still reported.
void HideHeader(unsigned char* header) {
#ifdef VORBIX_ASAN
    ASAN_POISON_MEMORY_REGION(header, kHeaderBytes);
#else
    (void)header;
#endif
}

void ShowHeader(unsigned char* header) {
#ifdef VORBIX_ASAN
    ASAN_UNPOISON_MEMORY_REGION(header, kHeaderBytes);
#else
    (void)header;
#endif
}

} // namespace

long LiveAllocationCount() {
    return liveBlocks.load(std::memory_order_relaxed);
}

int64_t LiveAllocationBytes() {
    return liveBytes.load(std::memory_order_relaxed);
}

void SetAllocFailureCountdown(long countdown) {
    failureCountdown.store(countdown, std::memory_order_relaxed);
}

void* ZeroAlloc(std::size_t count, std::size_t size) {
    if (CountdownFails())
        return nullptr;
    if (count == 0 || size == 0 || count > (SIZE_MAX - kHeaderBytes) / size)
        return nullptr;
    const std::size_t bytes = count * size;
    auto* header = static_cast<unsigned char*>(std::calloc(1, kHeaderBytes + bytes));
    if (header == nullptr)
        return nullptr;
    std::memcpy(header, &bytes, sizeof bytes);
    HideHeader(header);
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    liveBytes.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
    return header + kHeaderBytes;
}

void ZeroFree(void* block) {
    if (block == nullptr)
        return;
    unsigned char* header = static_cast<unsigned char*>(block) - kHeaderBytes;
    ShowHeader(header);
    std::size_t bytes;
    std::memcpy(&bytes, header, sizeof bytes);
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    liveBytes.fetch_sub(static_cast<int64_t>(bytes), std::memory_order_relaxed);
    std::free(header);
}

float* alloc_floats(int count) {
    return count < 1 ? nullptr : static_cast<float*>(ZeroAlloc(count, sizeof(float)));
}

int* alloc_ints(int count) {
    return count < 1 ? nullptr : static_cast<int*>(ZeroAlloc(count, sizeof(int)));
}
