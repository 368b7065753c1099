// A copy of a network's weights laid out for a faster forward pass. It is derived from the
// network's own fields only and gives bit-identical results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/neural.h"

// Units are laid out in tiles of this many; a layer's last tile holds the rest, padded with zero
// weights to a multiple of kQuadUnits.
constexpr int kTileUnits = 16;
constexpr int kQuadUnits = 4;

// A layer's unit count as the layout pads it.
inline int PaddedUnits(int units) {
    return (units + kQuadUnits - 1) / kQuadUnits * kQuadUnits;
}

// The arrays of a packed layout, read by the tile pass and the small pass. The weights are kept
// as floats (the network's own precision) and widened to double in registers, which is exact:
// the pass reads four bytes per weight.
struct ComputeLayout {
    void* block; // the one allocation behind every array below
    int nin;
    int nhid;
    int nout;
    float* hidWeights;   // per hidden tile: nin rows of the tile's width
    double* hidBias;     // padded hidden count
    double* hidQuad;     // padded hidden count; zeros when the network has no hidquad
    float* outWeights;   // per output tile: nhid rows of the tile's width
    float* outDirect;    // per output tile: nin rows of the tile's width; zeros without w_io
    double* outBias;     // padded output count
    double* outQuad;     // padded output count; zeros when the network has no outquad
    double* inputPairs;  // work area: each input twice, for one register load per input
    double* hiddenPairs; // work area: each hidden activation twice
    double* sums;        // work area: a layer's sums, padded count of the wider layer
    int smallPairs;      // the small pass's hidden-unit pairs (SmallPassPairs); 0: not small
    // A small network's weights once more, as doubles and negated, and its biases as floats
    // (null when the network is not small): the small pass multiplies and adds them straight
    // from memory instead of converting each on every pass, and its sums come out negated, as
    // the logistic function takes them (NegatedNetInputPair). The values are exact.
    double* smallHidWeights; // -w_ih: nin rows of the padded hidden count
    double* smallOutWeights; // -w_ho: nhid rows of two outputs (the second zero when nout is 1)
    float* smallHidBias;     // padded hidden count
    float* smallOutBias;     // four (two outputs, padded)
};

// Builds (or rebuilds) net->layout from the network's current shape and weights. The layout
// copies the weights, so it must be built again after any weight or shape changes; the option
// bits are not copied and are read at every pass. Returns false, with net->layout null, when
// memory is short or the network lacks an array that its counts call for; the network then
// keeps computing through its plain fields.
bool BuildComputeLayout(CNeural* net);
void FreeComputeLayout(ComputeLayout* layout);

// The size in bytes of the one block behind a layout for these counts, as BuildComputeLayout
// allocates it (beside the ComputeLayout record), so that a load can charge it before anything
// is allocated. False when so many bytes would not fit in the address space.
bool ComputeLayoutBytes(int nin, int nhid, int nout, std::size_t* bytes);

// A count as the layout stores it: negative counts (never loaded) as 0.
inline int CountOrZero(int32_t count) {
    return count > 0 ? count : 0;
}

// True when `layout` exists and was built for the network's counts: the one check before any
// pass reads a layout.
inline bool LayoutFitsNet(const ComputeLayout* layout, const CNeural* net) {
    return layout != nullptr && layout->nin == CountOrZero(net->nin) &&
           layout->nhid == CountOrZero(net->nhid) && layout->nout == CountOrZero(net->nout);
}

// A layer's activations from its sums: each sum rounded to single, plus the bias (and the
// quadratic term when withQuad), through the logistic function; `units` of them.
void FinishLayer(const double* sums, int units, const double* bias, const double* quad,
                 bool withQuad, double squares, float* activations);

// The work areas of the tile pass: each input twice and each hidden activation twice (16-byte
// aligned, one register load per value), and a layer's sums. The layout holds one set for the
// network's own pass; an evaluation that only reads the network brings its own.
struct TileWork {
    double* inputPairs;
    double* hiddenPairs;
    double* sums;
};

// The doubles a TileWork of this layout takes in one block, each area on its own cache line.
std::size_t TileWorkDoubles(const ComputeLayout* layout);

// The areas of a TileWork in `block`: TileWorkDoubles(layout) doubles on a 64-byte boundary.
TileWork CarveTileWork(const ComputeLayout* layout, double* block);

// The pass tile by tile through a layout of any network from `inputs` (nin values) to `hidden`
// and `outputs`, in `work`; the layout is only read. With inputPairsReady the caller has stored
// the inputs' pairs in work.inputPairs already (InputSink::pairs).
void TiledPassOn(const ComputeLayout* layout, int32_t options, const float* inputs, float* hidden,
                 float* outputs, const TileWork& work, bool inputPairsReady);

// The pass tile by tile through a layout built for the network's shape, on the network's own
// vectors and the layout's work areas: any network.
void TiledPass(CNeural* net, ComputeLayout* layout, int32_t options);
