// The range of each input and output column over the training patterns a file holds: what the
// network has seen, for `vorbix info`, the add-ins' VorbixInfo, the Python package and the
// out-of-range check of `vorbix score`.
#pragma once

class CDataMat;

// Minimum and maximum of one column over the training rows that the file really holds.
// Patterns are stored in network units, so the exact range is kept there (netMin, netMax) and
// an input is compared with it after the same scaling the network applies; dataMin and dataMax
// are the same bounds in data units (x / scale - offset in double, without the zero shortcut of
// UnscaleValue, ordered so that dataMin <= dataMax), for showing to people. NaN values are
// skipped. `present` is false when the file holds no training row for the column.
struct TrainingRange {
    bool present = false;
    float netMin = 0.0f;
    float netMax = 0.0f;
    double dataMin = 0.0;
    double dataMax = 0.0;
};

// The range of input column index (kind 'I') or output column index (kind 'O'); not present
// for any other kind, a column the data matrix does not have, or a file without training rows.
TrainingRange TrainingRangeOf(const CDataMat* datamat, char kind, int index);

// Whether a value in network units lies inside a present range (NaN never does). A range that
// is not present holds every value: there is nothing to compare with.
bool InTrainingRange(const TrainingRange& range, float netValue);
