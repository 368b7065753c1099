#include "model/packed/batch_pass.h"

#include <emmintrin.h>

#include <cstddef>

#include "model/memory.h"
#include "model/neural.h"
#include "model/packed/compute_layout.h"
#include "model/packed/net_input_pair.h"
#include "model/packed/vector_path.h"

namespace {

std::size_t SumsStride(int nhid, int nout) {
    return static_cast<std::size_t>(PaddedUnits(nhid > nout ? nhid : nout));
}

// One row's net inputs of `units` units from its sums, as NetInputPair computes them.
void RowNetInputs(const double* sums, int units, const double* bias, const double* quad,
                  bool withQuad, double squares, float* netInputs) {
    const __m128d q = _mm_set1_pd(squares);
    int u = 0;
    for (; u + 2 <= units; u += 2) {
        const __m128 pair = NetInputPair(_mm_loadu_pd(sums + u), _mm_load_pd(bias + u),
                                         _mm_load_pd(quad + u), withQuad, q);
        _mm_storel_pi(reinterpret_cast<__m64*>(netInputs + u), pair);
    }
    if (u < units) {
        const __m128 pair = NetInputPair(_mm_loadu_pd(sums + u), _mm_load_pd(bias + u),
                                         _mm_load_pd(quad + u), withQuad, q);
        netInputs[u] = _mm_cvtss_f32(pair);
    }
}

} // namespace

void FreeBatchWork(BatchWork* work) {
    if (work == nullptr)
        return;
    ZeroFree(work->inputPairs);
    ZeroFree(work->hiddenPairs);
    ZeroFree(work->sums);
    ZeroFree(work->hidden);
    ZeroFree(work->netInputs);
    ZeroFree(work);
}

BatchWork* CreateBatchWork(int32_t nin, int32_t nhid, int32_t nout, int capacity) {
    if (capacity < 1)
        return nullptr;
    auto* work = static_cast<BatchWork*>(ZeroAlloc(1, sizeof(BatchWork)));
    if (work == nullptr)
        return nullptr;
    work->nin = CountOrZero(nin);
    work->nhid = CountOrZero(nhid);
    work->nout = CountOrZero(nout);
    work->capacity = capacity;
    const std::size_t rows = static_cast<std::size_t>(capacity);
    // One spare element each, so that no array is of size 0.
    work->inputPairs = static_cast<double*>(ZeroAlloc(rows * 2 * work->nin + 1, sizeof(double)));
    work->hiddenPairs = static_cast<double*>(ZeroAlloc(rows * 2 * work->nhid + 1, sizeof(double)));
    work->sums = static_cast<double*>(
        ZeroAlloc(rows * SumsStride(work->nhid, work->nout) + 1, sizeof(double)));
    work->hidden = static_cast<float*>(ZeroAlloc(rows * work->nhid + 1, sizeof(float)));
    const std::size_t wider =
        static_cast<std::size_t>(work->nhid > work->nout ? work->nhid : work->nout);
    work->netInputs = static_cast<float*>(ZeroAlloc(rows * wider + 1, sizeof(float)));
    if (work->inputPairs == nullptr || work->hiddenPairs == nullptr || work->sums == nullptr ||
        work->hidden == nullptr || work->netInputs == nullptr) {
        FreeBatchWork(work);
        return nullptr;
    }
    return work;
}

bool RunBatchPass(CNeural* net, BatchWork* work, const float* inputs, float* outputs, int rows) {
    const ComputeLayout* layout = net->layout;
    if (layout == nullptr || work == nullptr || layout->nin != CountOrZero(net->nin) ||
        layout->nhid != CountOrZero(net->nhid) || layout->nout != CountOrZero(net->nout) ||
        work->nin != layout->nin || work->nhid != layout->nhid || work->nout != layout->nout ||
        rows > work->capacity) {
        return false;
    }
    const int nin = layout->nin;
    const int nhid = layout->nhid;
    const int nout = layout->nout;
    const int32_t options = net->params != nullptr ? net->params->options : 0;
    const LayerSumsRowsFunction rowSums = ActiveLayerSumsRows();
    const std::size_t xStride = 2 * static_cast<std::size_t>(nin);
    const std::size_t hStride = 2 * static_cast<std::size_t>(nhid);
    const std::size_t sStride = SumsStride(nhid, nout);

    for (int r = 0; r < rows; ++r) {
        const float* in = inputs + static_cast<std::size_t>(r) * nin;
        double* pairs = work->inputPairs + r * xStride;
        for (int i = 0; i < nin; ++i)
            _mm_storeu_pd(pairs + 2 * i, _mm_set1_pd(in[i]));
    }
    if (nhid > 0) {
        rowSums(work->sums, sStride, false, layout->hidWeights, PaddedUnits(nhid), work->inputPairs,
                xStride, nin, rows);
    }
    // The rows' net inputs side by side, then the logistic over all of them at once: every
    // vector of the wide logistic is full, whatever the layer's width.
    const LogisticFunction logistic = ActiveLogistic();
    for (int r = 0; r < rows; ++r) {
        const double squares =
            SquaredInputsSum(inputs + static_cast<std::size_t>(r) * nin, nin, options);
        RowNetInputs(work->sums + r * sStride, nhid, layout->hidBias, layout->hidQuad,
                     (options & kOptHiddenQuad) != 0, squares,
                     work->netInputs + static_cast<std::size_t>(r) * nhid);
    }
    logistic(work->netInputs, work->hidden, rows * nhid);
    for (int r = 0; r < rows; ++r) {
        const float* hidden = work->hidden + static_cast<std::size_t>(r) * nhid;
        double* pairs = work->hiddenPairs + r * hStride;
        for (int h = 0; h < nhid; ++h)
            _mm_storeu_pd(pairs + 2 * h, _mm_set1_pd(hidden[h]));
    }
    if (nout == 0)
        return true;

    const int paddedOut = PaddedUnits(nout);
    rowSums(work->sums, sStride, false, layout->outWeights, paddedOut, work->hiddenPairs, hStride,
            nhid, rows);
    if ((options & kOptDirect) && nin > 0) {
        for (int r = 0; r < rows; ++r) {
            double* sums = work->sums + r * sStride;
            for (int u = 0; u < paddedOut; u += 2)
                _mm_storeu_pd(sums + u, RoundToSingle(_mm_loadu_pd(sums + u)));
        }
        rowSums(work->sums, sStride, true, layout->outDirect, paddedOut, work->inputPairs, xStride,
                nin, rows);
    }
    for (int r = 0; r < rows; ++r) {
        const double squares =
            SquaredInputsSum(inputs + static_cast<std::size_t>(r) * nin, nin, options);
        RowNetInputs(work->sums + r * sStride, nout, layout->outBias, layout->outQuad,
                     (options & kOptOutputQuad) != 0, squares,
                     work->netInputs + static_cast<std::size_t>(r) * nout);
    }
    logistic(work->netInputs, outputs, rows * nout);
    return true;
}
