// The factor of a network's quadratic terms, shared by the reference pass and the packed passes.
#pragma once

#include <cstdint>

#include "model/neural.h"

// The same for every unit of a pass: the sum of the squared inputs in index order, in double,
// stored as single; 0 when no quadratic option is set.
inline float SquaredInputsSum(const float* inputs, int nin, int32_t options) {
    if (!(options & (kOptHiddenQuad | kOptOutputQuad)))
        return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < nin; ++i)
        sum += static_cast<double>(inputs[i]) * inputs[i];
    return static_cast<float>(sum);
}
