#include "model/pattern_check.h"

#include <cmath>

#include "model/data_mat.h"
#include "model/neural.h"

bool CanCheckPatterns(const CNeural& net) {
    const CDataMat* dm = net.datamat;
    return dm != nullptr && dm->nin == net.nin && dm->nout == net.nout && dm->outcols != nullptr;
}

PatternSet PatternSetOf(const CNeural& net, PatternSetKind kind) {
    const CDataMat* dm = net.datamat;
    // Only the rows the file holds are checked: a declared row that is absent is all zeros, not
    // a pattern.
    if (kind == PatternSetKind::Training)
        return {"training", dm->trainIn, dm->trainOut, dm->npatRead, DeclaredPatterns(dm->npat)};
    return {"test", dm->testIn, dm->testOut, dm->ntestRead, DeclaredPatterns(dm->ntest)};
}

bool SetIsPresent(const CNeural& net, const PatternSet& set) {
    return set.count > 0 && set.out != nullptr && (net.nin < 1 || set.in != nullptr);
}

void CheckSet(CNeural* net, const PatternSet& set, std::vector<OutputError>* errors) {
    errors->assign(static_cast<size_t>(net->nout), OutputError{});
    for (int p = 0; p < set.count; ++p) {
        for (int i = 0; i < net->nin; ++i)
            net->inputs[i] = set.in[i][p];
        net->Compute();
        for (int o = 0; o < net->nout; ++o) {
            double error = static_cast<double>(net->outputs[o]) - set.out[o][p];
            OutputError& e = (*errors)[static_cast<size_t>(o)];
            e.sumOfSquares += error * error;
            e.largest = std::fmax(e.largest, std::fabs(error));
        }
    }
    if (set.count < 1)
        return;
    for (int o = 0; o < net->nout; ++o) {
        const float* targets = set.out[o];
        double sum = 0.0;
        for (int p = 0; p < set.count; ++p)
            sum += targets[p];
        const double mean = sum / set.count;
        double squares = 0.0;
        for (int p = 0; p < set.count; ++p) {
            const double deviation = targets[p] - mean;
            squares += deviation * deviation;
        }
        (*errors)[static_cast<size_t>(o)].targetSquares = squares;
    }
}

double RSquared(const OutputError& error) {
    if (!(error.targetSquares > 0.0))
        return std::nan("");
    return 1.0 - error.sumOfSquares / error.targetSquares;
}

OutputFigures FiguresOf(const CNeural& net, const PatternSet& set, const OutputError& error,
                        int o) {
    const ColumnDesc& column = net.datamat->outcols[o];
    OutputFigures f;
    f.rmse = std::sqrt(error.sumOfSquares / set.count);
    f.largest = error.largest;
    // The offset cancels in a difference: an error in data units is the error in network
    // units divided by the column's scale.
    const double toData = 1.0 / std::fabs(static_cast<double>(column.scale));
    f.rmseData = f.rmse * toData;
    f.largestData = error.largest * toData;
    // R2 is the same in network and data units: both differ by one linear map.
    f.r2 = RSquared(error);
    return f;
}
