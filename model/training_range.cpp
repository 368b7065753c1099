/*
 * Scans the stored patterns of one column for its smallest and largest value, then turns both
 * bounds into data units. The network-unit bounds are the ones a later membership test compares
 * with; the data-unit pair is derived from them last and decides nothing.
 */
#include "model/training_range.h"

#include <cmath>
#include <utility>

#include "model/data_mat.h"

namespace {

double ToDataUnits(const ColumnDesc& col, float x) {
    return static_cast<double>(x) / static_cast<double>(col.scale) -
           static_cast<double>(col.offset);
}

} // namespace

TrainingRange TrainingRangeOf(const CDataMat* datamat, char kind, int index) {
    TrainingRange range;
    const ColumnDesc* col = ColumnOf(datamat, kind, index);
    if (col == nullptr)
        return range;
    float** rows = kind == 'I' ? datamat->trainIn : datamat->trainOut;
    if (rows == nullptr || rows[index] == nullptr || datamat->npatRead <= 0)
        return range;
    const float* values = rows[index];
    for (int p = 0; p < datamat->npatRead; ++p) {
        float v = values[p];
        if (std::isnan(v))
            continue;
        // The first value that is not NaN sets both bounds, so a later value can pass at most one
        // of them and the else-if chain misses nothing.
        if (!range.present) {
            range.present = true;
            range.netMin = range.netMax = v;
        } else if (v < range.netMin) {
            range.netMin = v;
        } else if (v > range.netMax) {
            range.netMax = v;
        }
    }
    if (range.present) {
        range.dataMin = ToDataUnits(*col, range.netMin);
        range.dataMax = ToDataUnits(*col, range.netMax);
        // A negative scale reverses the order: with scale -2 and offset 0, net bounds 1 and 3
        // become -0.5 and -1.5, and are swapped.
        if (range.dataMin > range.dataMax)
            std::swap(range.dataMin, range.dataMax);
    }
    return range;
}

bool InTrainingRange(const TrainingRange& range, float netValue) {
    if (!range.present)
        return true;
    return netValue >= range.netMin && netValue <= range.netMax;
}
