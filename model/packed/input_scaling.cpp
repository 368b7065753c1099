/*
 * Copies the offsets and scales of a network's input columns into one block of doubles that the
 * network then points to; a rebuild frees the old block and nulls the pointer first, so each early
 * return leaves none behind.
 */
#include "model/packed/input_scaling.h"

#include "model/data_mat.h"
#include "model/memory.h"
#include "model/neural.h"

void FreeInputScaling(InputScaling* scaling) {
    if (scaling == nullptr)
        return;
    ZeroFree(scaling->offsets); // one block holds both arrays
    ZeroFree(scaling);
}

std::size_t InputScalingDoubles(int32_t count) {
    return count < 1 ? 0 : 2 * static_cast<std::size_t>(count);
}

bool BuildInputScaling(CNeural* net) {
    FreeInputScaling(net->scaling);
    net->scaling = nullptr;

    const CDataMat* dm = net->datamat;
    if (dm == nullptr || dm->incols == nullptr)
        return false;
    // The smaller count keeps the copy loop inside the columns: with 5 columns and 3 inputs, or 3
    // and 5, count is 3.
    const int32_t count = dm->nin < net->nin ? dm->nin : net->nin;
    if (count < 1)
        return false;

    auto* scaling = static_cast<InputScaling*>(ZeroAlloc(1, sizeof(InputScaling)));
    if (scaling == nullptr)
        return false;
    scaling->offsets = static_cast<double*>(ZeroAlloc(InputScalingDoubles(count), sizeof(double)));
    if (scaling->offsets == nullptr) {
        ZeroFree(scaling);
        return false;
    }
    // With count 3 the block has 6 doubles: offsets at 0..2, scales at 3..5. scales points into it
    // and must not be freed itself.
    scaling->scales = scaling->offsets + count;
    scaling->count = count;
    for (int32_t i = 0; i < count; ++i) {
        scaling->offsets[i] = dm->incols[i].offset;
        scaling->scales[i] = dm->incols[i].scale;
    }
    net->scaling = scaling;
    return true;
}
