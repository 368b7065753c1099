// The exponential function of the forward pass. The C runtimes of Windows and Linux round exp
// differently in the last bit; this one gives the same bits on both (within one ulp of e^x).
#pragma once

double FastExp(double x);
