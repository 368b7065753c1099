#include "model/plain_row_pass.h"

#include <cstdint>

#include "model/fast_exp.h"
#include "model/neural.h"

namespace {

float Logistic(float n) {
    return static_cast<float>(1.0 / (1.0 + FastExp(-static_cast<double>(n))));
}

// Terms added one at a time in index order, in double, stored as single.
float Dot(const float* weights, const float* values, int count) {
    double acc = 0.0;
    for (int i = 0; i < count; ++i)
        acc += static_cast<double>(weights[i]) * values[i];
    return static_cast<float>(acc);
}

// The net input of a unit from its sum d: the bias, then (when asked for) the quadratic term,
// whose weight counts as 0 where the network has no such array.
float NetInput(float d, float bias, bool withQuad, const float* quad, int unit, float squares) {
    double t = static_cast<double>(bias) + d;
    if (withQuad) {
        const float p = static_cast<float>(t);
        const double weight = quad != nullptr ? quad[unit] : 0.0f;
        t = weight * squares + p;
    }
    return static_cast<float>(t);
}

} // namespace

void PlainRowPass(const CNeural* net, const float* inputs, float* hidden, float* outputs) {
    const int nin = net->nin;
    const int nhid = net->nhid;
    const int nout = net->nout;
    const int32_t options = net->params != nullptr ? net->params->options : 0;
    const bool hiddenQuad = (options & kOptHiddenQuad) != 0;
    const bool outputQuad = (options & kOptOutputQuad) != 0;
    float squares = 0.0f;
    if (hiddenQuad || outputQuad) {
        double acc = 0.0;
        for (int i = 0; i < nin; ++i)
            acc += static_cast<double>(inputs[i]) * inputs[i];
        squares = static_cast<float>(acc);
    }
    for (int h = 0; h < nhid; ++h) {
        const float d = nin >= 1 ? Dot(net->w_ih[h], inputs, nin) : 0.0f;
        hidden[h] = Logistic(NetInput(d, net->hidbias[h], hiddenQuad, net->hidquad, h, squares));
    }
    for (int o = 0; o < nout; ++o) {
        float d = nhid >= 1 ? Dot(net->w_ho[o], hidden, nhid) : 0.0f;
        if ((options & kOptDirect) && nin >= 1) {
            double acc = d;
            for (int i = 0; i < nin; ++i)
                acc += static_cast<double>(net->w_io[o][i]) * inputs[i];
            d = static_cast<float>(acc);
        }
        outputs[o] = Logistic(NetInput(d, net->outbias[o], outputQuad, net->outquad, o, squares));
    }
}
