// The floating-point state in which the add-in computes. Excel, or another add-in, may leave a
// calculation thread with other rounding or with denormals flushed to zero; the results must not
// depend on that, so every thread-safe entry computes with the default state and gives the caller
// its own back on return.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

// MXCSR's default: round to nearest, every exception masked, no flush-to-zero, no
// denormals-are-zero.
constexpr unsigned kDefaultMxcsr = 0x1F80;

class DefaultFloatState {
  public:
#if defined(__x86_64__) || defined(__i386__)
    // The status flags (low six bits) do not change any result; only the controls are checked.
    DefaultFloatState() : saved_(_mm_getcsr()), changed_((saved_ & ~0x3Fu) != kDefaultMxcsr) {
        if (changed_)
            _mm_setcsr(kDefaultMxcsr);
    }
    ~DefaultFloatState() {
        if (changed_)
            _mm_setcsr(saved_);
    }
#endif
    DefaultFloatState(const DefaultFloatState&) = delete;
    DefaultFloatState& operator=(const DefaultFloatState&) = delete;

  private:
#if defined(__x86_64__) || defined(__i386__)
    unsigned saved_;
    bool changed_;
#endif
};
