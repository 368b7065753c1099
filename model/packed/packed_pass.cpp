/*
 * Builds and frees a network's two packed copies together, and sizes their heap blocks from the
 * counts alone.
 */
#include "model/packed/packed_pass.h"

#include <cstddef>
#include <cstdint>

void BuildPackedCopies(CNeural* net) {
    BuildComputeLayout(net);
    BuildInputScaling(net);
}

void FreePackedCopies(CNeural* net) {
    FreeComputeLayout(net->layout);
    // With a null layout RunPackedPass returns false rather than reading freed memory.
    net->layout = nullptr;
    FreeInputScaling(net->scaling);
    net->scaling = nullptr;
}

bool PackedCopyBlockBytes(int32_t nin, int32_t nhid, int32_t nout,
                          uint64_t bytes[kPackedCopyBlocks]) {
    std::size_t layoutBytes = 0;
    // On failure bytes is left unwritten.
    if (!ComputeLayoutBytes(nin, nhid, nout, &layoutBytes))
        return false;
    bytes[0] = sizeof(ComputeLayout);
    bytes[1] = uint64_t{layoutBytes};
    bytes[2] = sizeof(InputScaling);
    // Widened before multiplying, so the product is taken in 64 bits.
    bytes[3] = uint64_t{InputScalingDoubles(nin)} * sizeof(double);
    return true;
}
