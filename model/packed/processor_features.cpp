#include "model/packed/processor_features.h"

#include <cpuid.h>

#include <cstdint>

namespace {

// The register state the operating system saves on a thread switch (XCR0); only to be read when
// the processor reports OSXSAVE.
uint64_t SavedRegisterState() {
    uint32_t low = 0;
    uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
}

ProcessorFeatures Detect() {
    ProcessorFeatures features;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return features;
    const bool osxsave = (c & bit_OSXSAVE) != 0;
    const bool avx = (c & bit_AVX) != 0;
    if (!osxsave || !avx)
        return features;
    const uint64_t state = SavedRegisterState();
    const uint64_t kXmmYmm = 0x6; // SSE and AVX upper halves
    const uint64_t kZmm = 0xe0;   // opmask, upper halves of zmm0-15, zmm16-31
    if ((state & kXmmYmm) != kXmmYmm)
        return features;
    if (__get_cpuid_max(0, nullptr) < 7)
        return features;
    __cpuid_count(7, 0, a, b, c, d);
    features.avx2 = (b & bit_AVX2) != 0;
    if ((state & kZmm) == kZmm) {
        features.avx512f = (b & bit_AVX512F) != 0;
        features.avx512bw = features.avx512f && (b & bit_AVX512BW) != 0;
        features.avx512dq = features.avx512f && (b & bit_AVX512DQ) != 0;
        features.avx512vl = features.avx512f && (b & bit_AVX512VL) != 0;
    }
    return features;
}

} // namespace

const ProcessorFeatures& DetectedProcessorFeatures() {
    static const ProcessorFeatures features = Detect();
    return features;
}
