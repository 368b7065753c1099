#include "model/memory.h"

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

long failureCountdown = 0;
long liveBlocks = 0;
int64_t liveBytes = 0;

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
    return liveBlocks;
}

int64_t LiveAllocationBytes() {
    return liveBytes;
}

void SetAllocFailureCountdown(long countdown) {
    failureCountdown = countdown;
}

void* ZeroAlloc(std::size_t count, std::size_t size) {
    if (failureCountdown > 0 && --failureCountdown == 0)
        return nullptr;
    if (count == 0 || size == 0 || count > (SIZE_MAX - kHeaderBytes) / size)
        return nullptr;
    const std::size_t bytes = count * size;
    auto* header = static_cast<unsigned char*>(std::calloc(1, kHeaderBytes + bytes));
    if (header == nullptr)
        return nullptr;
    std::memcpy(header, &bytes, sizeof bytes);
    HideHeader(header);
    ++liveBlocks;
    liveBytes += static_cast<int64_t>(bytes);
    return header + kHeaderBytes;
}

void ZeroFree(void* block) {
    if (block == nullptr)
        return;
    unsigned char* header = static_cast<unsigned char*>(block) - kHeaderBytes;
    ShowHeader(header);
    std::size_t bytes;
    std::memcpy(&bytes, header, sizeof bytes);
    --liveBlocks;
    liveBytes -= static_cast<int64_t>(bytes);
    std::free(header);
}

float* alloc_floats(int count) {
    return count < 1 ? nullptr : static_cast<float*>(ZeroAlloc(count, sizeof(float)));
}

int* alloc_ints(int count) {
    return count < 1 ? nullptr : static_cast<int*>(ZeroAlloc(count, sizeof(int)));
}
