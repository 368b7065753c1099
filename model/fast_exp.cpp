#include "model/fast_exp.h"

#include <cmath>

// Placeholder until the project's own exponential lands: the C runtime's.
double FastExp(double x) { return std::exp(x); }
