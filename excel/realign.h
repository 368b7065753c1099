// 32-bit Excel calls its add-ins with a stack aligned to 4 bytes only, while the compiler's code
// for 32-bit Windows expects 16 (SSE spills). Every function that Windows or Excel calls realigns.
// x86-64 Windows keeps the stack 16-byte aligned at every call, so nothing is needed there.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define VORBIX_REALIGN __attribute__((force_align_arg_pointer))
#else
#define VORBIX_REALIGN
#endif
