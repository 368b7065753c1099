// One loaded network: layer sizes, weights, work vectors, parameter block and data matrix.
#pragma once

#include <cstddef>
#include <cstdint>

class CDataMat;
struct TokenStream;
struct ComputeLayout;
struct InputScaling;

// The parameter values that come with a network; only `options` affects the calculation.
struct ParamBlock {
    int32_t options;
    int32_t p01ints[5];
    int32_t p02long;
    float p02reals[6];
    float p03reals[8];
};

// istate bits of a network.
enum : int32_t {
    kNetDynamic = 0x1, // the dynamic arrays exist
    kNetOwnsDataMat = 0x2,
    kNetOwnsParams = 0x4,
};

// Option bits of ParamBlock::options read by the forward pass.
enum : int32_t {
    kOptDirect = 0x8,        // direct input-to-output weights w_io
    kOptHiddenQuad = 0x800,  // hidquad[h] * sum of squared inputs in each hidden unit
    kOptOutputQuad = 0x1000, // outquad[o] * sum of squared inputs in each output unit
};

class CNeural {
  public:
    int32_t istate = 0;
    int32_t nin = 0;
    int32_t nhid = 0;
    int32_t nout = 0;
    float* inputs = nullptr;
    float* outputs = nullptr;
    float* outquad = nullptr;
    float** w_ih = nullptr; // nhid x nin
    float* hidden = nullptr;
    float* hidbias = nullptr;
    float* hidquad = nullptr;
    float** w_ho = nullptr; // nout x nhid
    float* outbias = nullptr;
    float** w_io = nullptr; // nout x nin
    ParamBlock* params = nullptr;
    CDataMat* datamat = nullptr;
    float** dw_ih = nullptr;
    float* dhid1 = nullptr;
    float* dhid2 = nullptr;
    float* dhid3 = nullptr;
    float** dw_ho = nullptr;
    float** dw_io = nullptr;
    float* dout1 = nullptr;
    float* dout2 = nullptr;
    float* dout3 = nullptr;
    float* dout4 = nullptr;
    int32_t importmark = 0;
    int32_t n1extra = 0;
    // Weights rearranged for a faster forward pass, built from the fields above once a file has
    // loaded (BuildComputeLayout). Null until then; it never changes a result.
    ComputeLayout* layout = nullptr;
    // The input columns' scaling as doubles, built with the layout (BuildInputScaling). Null
    // until then; it never changes a result.
    InputScaling* scaling = nullptr;

    // Releases everything the record owns, writing the destruction lines to the trace log.
    ~CNeural();

    // Reads the parameter, network and data-matrix blocks: 0 on success, -1 on failure.
    int ImportNN(TokenStream* stream);

    // Forward pass: inputs -> hidden -> outputs.
    void Compute();

    // Records are made with `new` (null when memory is short) and released with `delete`.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
};

// The reference forward pass of `net`'s weights on `inputs` (nin values), writing nhid hidden
// activations and nout outputs into the given arrays: CNeural::Compute without a packed layout
// passes the network's own vectors, an evaluation on another thread's scratch passes its own.
void ReferencePass(const CNeural* net, const float* inputs, float* hidden, float* outputs);

// An empty network: all fields zero, a zeroed ParamBlock attached, istate 0x4. Null when memory
// for the record or its parameter block cannot be had (nothing stays allocated then).
CNeural* CreateEmptyNet();
