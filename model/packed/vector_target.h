// The compiler's target attributes of the vector kernels, one per width, so that each function
// is compiled for its own width and nothing else in the binary uses wider instructions; and the
// warnings that the wide intrinsics set off. Included by the kernel files only.
#pragma once

// GCC 12's AVX-512 intrinsics start some results from a deliberately undefined register, which
// its own warnings then report once they are inlined into a kernel.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define VORBIX_AVX2 __attribute__((target("avx2")))
#define VORBIX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#define VORBIX_AVX512 __attribute__((target("avx512f")))
#define VORBIX_AVX512_INLINE __attribute__((target("avx512f"), always_inline)) inline
// AVX-512 with the byte, word, doubleword and quadword operations on registers of every width.
#define VORBIX_AVX512_BW_DQ_VL __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl")))
