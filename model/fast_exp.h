// The exponential function of the forward pass. The C runtimes of Windows and Linux round exp
// differently in the last bit; this one gives the same bits on both. It is within 0.52 ulp of
// e^x (nearly always the correctly rounded value).
#pragma once

double FastExp(double x);

// The logistic activation of `count` net inputs: 1 / (1 + e^-n) in double precision from the
// single-precision n, stored as single. The same bits as calling FastExp unit by unit; the
// batch form lets the exponential be inlined into the loop.
void LogisticOfNetInputs(const float* netInputs, float* activations, int count);
