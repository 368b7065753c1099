// What this processor and its operating system offer to the vector code of the whole program,
// detected once: the passes' vector path and the command-line tool's field readers both ask here.
#pragma once

// Each feature is set only when the processor reports it and the operating system saves the
// registers it uses on a thread switch, so code using it never meets an illegal instruction.
struct ProcessorFeatures {
    bool avx2 = false;     // AVX2 with the ymm registers
    bool avx512f = false;  // AVX-512 F with the opmask and zmm registers
    bool avx512bw = false; // beside F: byte and word operations
    bool avx512dq = false; // beside F: doubleword and quadword operations
    bool avx512vl = false; // beside F: the AVX-512 operations on xmm and ymm registers
};

// Detected at the first call; the same record afterwards.
const ProcessorFeatures& DetectedProcessorFeatures();
