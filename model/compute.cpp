// The reference forward pass: plain loops over the network's own fields. It defines the result
// bits: every packed pass (model/packed/) must give exactly the same bits for every network,
// input and option set (a NaN may carry another payload), and is tested against this one.
// CNeural::Compute hands the work to the packed pass whenever the network has a layout of its
// shape.
#include <cstdint>

#include "model/fast_exp.h"
#include "model/neural.h"
#include "model/packed/packed_pass.h"
#include "model/squared_inputs.h"

namespace {

float Sigmoid(float n) {
    return static_cast<float>(1.0 / (1.0 + FastExp(-static_cast<double>(n))));
}

float Dot(const float* weights, const float* values, int count) {
    double acc = 0.0;
    for (int i = 0; i < count; ++i)
        acc += static_cast<double>(weights[i]) * values[i];
    return static_cast<float>(acc);
}

// An absent quadratic array (a file without its section) counts as all-zero weights.
double AddQuadratic(double t, const float* quad, int unit, float squares) {
    float p = static_cast<float>(t);
    double weight = quad != nullptr ? quad[unit] : 0.0f;
    return weight * squares + p;
}

} // namespace

void ReferencePass(const CNeural* net, const float* inputs, float* hidden, float* outputs) {
    const int32_t nin = net->nin;
    const int32_t nhid = net->nhid;
    const int32_t nout = net->nout;
    const int32_t options = net->params != nullptr ? net->params->options : 0;
    const float squares = SquaredInputsSum(inputs, nin, options);

    for (int h = 0; h < nhid; ++h) {
        float d = nin >= 1 ? Dot(net->w_ih[h], inputs, nin) : 0.0f;
        double t = static_cast<double>(net->hidbias[h]) + d;
        if (options & kOptHiddenQuad)
            t = AddQuadratic(t, net->hidquad, h, squares);
        hidden[h] = Sigmoid(static_cast<float>(t));
    }
    for (int o = 0; o < nout; ++o) {
        float d = nhid >= 1 ? Dot(net->w_ho[o], hidden, nhid) : 0.0f;
        if ((options & kOptDirect) && nin >= 1) {
            double acc = d;
            for (int i = 0; i < nin; ++i)
                acc += static_cast<double>(net->w_io[o][i]) * inputs[i];
            d = static_cast<float>(acc);
        }
        double t = static_cast<double>(net->outbias[o]) + d;
        if (options & kOptOutputQuad)
            t = AddQuadratic(t, net->outquad, o, squares);
        outputs[o] = Sigmoid(static_cast<float>(t));
    }
}

void CNeural::Compute() {
    if (layout != nullptr && RunPackedPass(this))
        return;
    ReferencePass(this, inputs, hidden, outputs);
}
