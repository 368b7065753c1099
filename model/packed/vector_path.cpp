#include "model/packed/vector_path.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "model/fast_exp.h"
#include "model/fast_exp_wide.h"
#include "model/packed/compute_layout.h"
#include "model/packed/processor_features.h"

namespace {

VectorPath DetectWidestPath() {
    const ProcessorFeatures& features = DetectedProcessorFeatures();
    if (features.avx512f && features.avx2)
        return VectorPath::kAvx512;
    return features.avx2 ? VectorPath::kAvx2 : VectorPath::kSse2;
}

// What each path runs, indexed by VectorPath: every choice by vector width is a column here.
// AVX-512 finishes a layer eight units at a time but runs AVX2's small passes and row net inputs
// (a small pass is bound by the latency of its chain, not by width); only AVX-512 puts the rows
// of a batch in lanes.
struct PathFunctions {
    VectorPath path;
    LayerSumsFunction sums;
    LayerSumsRowsFunction rows;
    FinishLayerFunction finish;
    RowNetInputsFunction rowNetInputs;
    LogisticFunction logistic;
    const SmallPasses* small;
    bool rowsInLanes;
};

const PathFunctions kPathFunctions[] = {
    {VectorPath::kSse2, LayerSumsSse2, LayerSumsRowsSse2, FinishLayerSse2, RowNetInputsSse2,
     LogisticOfNetInputs, &kSmallPassesSse2, false},
    {VectorPath::kAvx2, LayerSumsAvx2, LayerSumsRowsAvx2, FinishLayerAvx2, RowNetInputsAvx2,
     LogisticOfNetInputsAvx2, &kSmallPassesAvx2, false},
    {VectorPath::kAvx512, LayerSumsAvx512, LayerSumsRowsAvx512, FinishLayerAvx512, RowNetInputsAvx2,
     LogisticOfNetInputsAvx512, &kSmallPassesAvx2, true},
};

// The active path's row: set at the first pass (two threads racing there store the same row)
// or by the hook.
std::atomic<const PathFunctions*> g_active{nullptr};

// Makes `row` the active path, its small passes first: a pass that sees the row sees them too.
void MakeActive(const PathFunctions& row) {
    g_activeSmallPasses.store(row.small, std::memory_order_release);
    g_active.store(&row, std::memory_order_release);
}

const PathFunctions& Active() {
    const PathFunctions* active = g_active.load(std::memory_order_acquire);
    if (active != nullptr)
        return *active;
    const VectorPath chosen =
        ChooseVectorPath(std::getenv("VORBIX_VECTOR_PATH"), WidestVectorPath());
    const PathFunctions& row = kPathFunctions[static_cast<int>(chosen)];
    MakeActive(row);
    return row;
}

} // namespace

namespace {

void ChooseThenRunOfNet(CNeural* net, ComputeLayout* layout, int32_t options) {
    Active().small->ofNet[layout->smallPairs](net, layout, options);
}

bool ChooseThenRunOnBuffers(const float* inputs, float* hidden, float* outputs,
                            const ComputeLayout* layout, int32_t options) {
    const SmallBufferPass pass = Active().small->onBuffers[layout->smallPairs];
    return pass != nullptr && pass(inputs, hidden, outputs, layout, options);
}

const SmallPasses kSmallPassesUnchosen = {
    {ChooseThenRunOnBuffers, ChooseThenRunOnBuffers, ChooseThenRunOnBuffers, ChooseThenRunOnBuffers,
     ChooseThenRunOnBuffers},
    {ChooseThenRunOfNet, ChooseThenRunOfNet, ChooseThenRunOfNet, ChooseThenRunOfNet,
     ChooseThenRunOfNet},
};

} // namespace

std::atomic<const SmallPasses*> g_activeSmallPasses{&kSmallPassesUnchosen};

VectorPath WidestVectorPath() {
    static const VectorPath widest = DetectWidestPath();
    return widest;
}

const char* VectorPathName(VectorPath path) {
    switch (path) {
    case VectorPath::kAvx512:
        return "avx512";
    case VectorPath::kAvx2:
        return "avx2";
    default:
        return "sse2";
    }
}

bool ParseVectorPath(const char* text, VectorPath* path) {
    if (text == nullptr)
        return false;
    for (VectorPath p : {VectorPath::kSse2, VectorPath::kAvx2, VectorPath::kAvx512}) {
        if (std::strcmp(text, VectorPathName(p)) == 0) {
            *path = p;
            return true;
        }
    }
    return false;
}

VectorPath ChooseVectorPath(const char* requested, VectorPath widest) {
    VectorPath path;
    if (!ParseVectorPath(requested, &path) || path > widest)
        return widest;
    return path;
}

VectorPath ActiveVectorPath() {
    return Active().path;
}

LayerSumsFunction ActiveLayerSums() {
    return Active().sums;
}

LayerSumsRowsFunction ActiveLayerSumsRows() {
    return Active().rows;
}

FinishLayerFunction ActiveFinishLayer() {
    return Active().finish;
}

LogisticFunction ActiveLogistic() {
    return Active().logistic;
}

RowNetInputsFunction ActiveRowNetInputs() {
    return Active().rowNetInputs;
}

bool ActiveRowsInLanes() {
    return Active().rowsInLanes;
}

bool ForceVectorPath(VectorPath path) {
    if (path > WidestVectorPath())
        return false;
    MakeActive(kPathFunctions[static_cast<int>(path)]);
    return true;
}

bool SmallPassOnBuffers(const float* inputs, float* hidden, float* outputs,
                        const ComputeLayout* layout, int32_t options) {
    const SmallBufferPass pass = ActiveSmallPasses().onBuffers[layout->smallPairs];
    return pass != nullptr && pass(inputs, hidden, outputs, layout, options);
}

std::vector<VectorPath> SupportedVectorPaths() {
    std::vector<VectorPath> paths;
    for (VectorPath path : {VectorPath::kSse2, VectorPath::kAvx2, VectorPath::kAvx512}) {
        if (path <= WidestVectorPath())
            paths.push_back(path);
    }
    return paths;
}
