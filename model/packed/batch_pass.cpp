#include "model/packed/batch_pass.h"

#include <immintrin.h>

#include <cstddef>

#include "model/memory.h"
#include "model/neural.h"
#include "model/packed/compute_layout.h"
#include "model/packed/layer_sums.h"
#include "model/packed/net_input_pair.h"
#include "model/packed/vector_path.h"

namespace {

std::size_t SumsStride(int nhid, int nout) {
    return static_cast<std::size_t>(PaddedUnits(nhid > nout ? nhid : nout));
}

// The sums of a layer of `units` units for `rows` rows: by the active path's rows-at-once sums
// from the x pairs, or with AVX-512 from the x values in lanes: the layer's full tiles a few rows
// at a time, its last, narrow tile (a small output layer, the rest of a hidden layer) with the
// rows in lanes, where units in lanes would leave most lanes empty. The padding units of that
// tile are then not computed.
void LayerRows(LayerSumsRowsFunction rowSums, bool lanes, double* sums, std::size_t sStride,
               bool addToSums, const float* weights, int units, const double* xPairs,
               std::size_t xStride, const double* xLanes, std::size_t laneStride, int count,
               int rows) {
    const int padded = PaddedUnits(units);
    if (!lanes) {
        rowSums(sums, sStride, addToSums, weights, padded, xPairs, xStride, count, rows);
        return;
    }
    const int full = units / kTileUnits * kTileUnits;
    if (full > 0) {
        LayerSumsRowsFromLanesAvx512(sums, sStride, addToSums, weights, full, xLanes, laneStride,
                                     count, rows);
    }
    if (full < units) {
        LayerSumsLanesAvx512(sums + full, sStride, addToSums,
                             weights + static_cast<std::size_t>(full) * count, padded - full,
                             units - full, xLanes, laneStride, count, rows);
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
    ZeroFree(work->inputLanes);
    ZeroFree(work->hiddenLanes);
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
    work->laneStride = (rows + 7) / 8 * 8;
    work->inputLanes =
        static_cast<double*>(ZeroAlloc(work->laneStride * work->nin + 1, sizeof(double)));
    work->hiddenLanes =
        static_cast<double*>(ZeroAlloc(work->laneStride * work->nhid + 1, sizeof(double)));
    if (work->inputPairs == nullptr || work->hiddenPairs == nullptr || work->sums == nullptr ||
        work->hidden == nullptr || work->netInputs == nullptr || work->inputLanes == nullptr ||
        work->hiddenLanes == nullptr) {
        FreeBatchWork(work);
        return nullptr;
    }
    return work;
}

// Fewest rows for which the AVX-512 pass puts rows in lanes.
constexpr int kMinLaneRows = 8;

bool RunBatchPass(CNeural* net, BatchWork* work, const float* inputs, float* outputs, int rows) {
    const ComputeLayout* layout = net->layout;
    if (work == nullptr || !LayoutFitsNet(layout, net) || work->nin != layout->nin ||
        work->nhid != layout->nhid || work->nout != layout->nout || rows > work->capacity) {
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

    // Rows in lanes pay for turning the values into lanes only with several rows; fewer rows
    // (one, for a worksheet call on per-thread scratch) take the rows-at-once sums.
    const bool lanes = ActiveRowsInLanes() && rows >= kMinLaneRows;
    const std::size_t laneStride = work->laneStride;

    if (lanes) {
        ValuesToLanesAvx512(inputs, nin, rows, work->inputLanes, laneStride);
    } else {
        for (int r = 0; r < rows; ++r) {
            const float* in = inputs + static_cast<std::size_t>(r) * nin;
            double* pairs = work->inputPairs + r * xStride;
            for (int i = 0; i < nin; ++i)
                _mm_storeu_pd(pairs + 2 * i, _mm_set1_pd(in[i]));
        }
    }
    if (nhid > 0) {
        LayerRows(rowSums, lanes, work->sums, sStride, false, layout->hidWeights, nhid,
                  work->inputPairs, xStride, work->inputLanes, laneStride, nin, rows);
    }
    // The rows' net inputs side by side, then the logistic over all of them at once: every
    // vector of the wide logistic is full, whatever the layer's width.
    const LogisticFunction logistic = ActiveLogistic();
    const RowNetInputsFunction netInputs = ActiveRowNetInputs();
    for (int r = 0; r < rows; ++r) {
        const double squares =
            SquaredInputsSum(inputs + static_cast<std::size_t>(r) * nin, nin, options);
        netInputs(work->sums + r * sStride, nhid, layout->hidBias, layout->hidQuad,
                  (options & kOptHiddenQuad) != 0, squares,
                  work->netInputs + static_cast<std::size_t>(r) * nhid);
    }
    logistic(work->netInputs, work->hidden, rows * nhid);
    if (nout == 0)
        return true;
    if (lanes) {
        ValuesToLanesAvx512(work->hidden, nhid, rows, work->hiddenLanes, laneStride);
    } else {
        for (int r = 0; r < rows; ++r) {
            const float* hidden = work->hidden + static_cast<std::size_t>(r) * nhid;
            double* pairs = work->hiddenPairs + r * hStride;
            for (int h = 0; h < nhid; ++h)
                _mm_storeu_pd(pairs + 2 * h, _mm_set1_pd(hidden[h]));
        }
    }

    const int paddedOut = PaddedUnits(nout);
    LayerRows(rowSums, lanes, work->sums, sStride, false, layout->outWeights, nout,
              work->hiddenPairs, hStride, work->hiddenLanes, laneStride, nhid, rows);
    if ((options & kOptDirect) && nin > 0) {
        for (int r = 0; r < rows; ++r) {
            double* sums = work->sums + r * sStride;
            for (int u = 0; u < paddedOut; u += 2)
                _mm_storeu_pd(sums + u, RoundToSingle(_mm_loadu_pd(sums + u)));
        }
        LayerRows(rowSums, lanes, work->sums, sStride, true, layout->outDirect, nout,
                  work->inputPairs, xStride, work->inputLanes, laneStride, nin, rows);
    }
    for (int r = 0; r < rows; ++r) {
        const double squares =
            SquaredInputsSum(inputs + static_cast<std::size_t>(r) * nin, nin, options);
        netInputs(work->sums + r * sStride, nout, layout->outBias, layout->outQuad,
                  (options & kOptOutputQuad) != 0, squares,
                  work->netInputs + static_cast<std::size_t>(r) * nout);
    }
    logistic(work->netInputs, outputs, rows * nout);
    return true;
}
