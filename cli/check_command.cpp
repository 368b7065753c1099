// vorbix check MODEL.enn
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "cli/command_preamble.h"
#include "cli/commands.h"
#include "cli/model_loading.h"
#include "model/data_mat.h"
#include "model/neural.h"

namespace {

// One stored pattern set: one row per column, one column per pattern, in network units. The
// file declares `declared` patterns (0 for a negative count: no set) and holds the first `count`
// of them; the rest are zero.
struct PatternSet {
    const char* name;
    float** in;
    float** out;
    int count;
    int declared;
};

struct OutputError {
    double sumOfSquares = 0.0;
    double largest = 0.0;
};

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
}

void PrintSet(CNeural* net, const PatternSet& set, std::vector<OutputError>* errors) {
    if (!SetIsPresent(*net, set)) {
        std::printf("%-9s %-9s %8d\n", set.name, "-", 0);
        return;
    }
    CheckSet(net, set, errors);
    for (int o = 0; o < net->nout; ++o) {
        const ColumnDesc& column = net->datamat->outcols[o];
        const OutputError& e = (*errors)[static_cast<size_t>(o)];
        double rmse = std::sqrt(e.sumOfSquares / set.count);
        // The offset cancels in a difference: an error in data units is the error in network
        // units divided by the column's scale.
        double toData = 1.0 / std::fabs(static_cast<double>(column.scale));
        std::printf("%-9s %-9.8s %8d  %-12.6g %-12.6g %-12.6g %.6g\n", set.name, column.name1,
                    set.count, rmse, e.largest, rmse * toData, e.largest * toData);
    }
}

} // namespace

int RunCheckCommand(int argc, char** argv) {
    static const CommandArity kArity = {"check", 1, 1, "expected exactly one MODEL.enn",
                                        "expected exactly one MODEL.enn"};
    CommandLine line;
    if (std::optional<int> done = OpenCommand(argc, argv, kArity, &line))
        return *done;

    std::unique_ptr<CNeural> net = LoadModel(line.positional[0], ModelFailure::kReasonOnly);
    if (!net)
        return 1;
    const CDataMat* dm = net->datamat;
    if (dm == nullptr || dm->nin != net->nin || dm->nout != net->nout || dm->outcols == nullptr) {
        std::fprintf(stderr,
                     "vorbix: %s: the data matrix does not describe the network's %d inputs and "
                     "%d outputs; nothing to check\n",
                     line.positional[0], net->nin, net->nout);
        return 1;
    }

    // Only the rows the file holds are checked: a declared row that is absent is all zeros, not
    // a pattern.
    const PatternSet sets[] = {
        {"training", dm->trainIn, dm->trainOut, dm->npatRead, DeclaredPatterns(dm->npat)},
        {"test", dm->testIn, dm->testOut, dm->ntestRead, DeclaredPatterns(dm->ntest)},
    };
    for (const PatternSet& set : sets)
        std::printf("%d of %d %s patterns present\n", set.count, set.declared, set.name);
    std::printf("%-9s %-9s %8s  %-12s %-12s %-12s %s\n", "Set", "Output", "Patterns", "RMSE(net)",
                "MaxAbs(net)", "RMSE(data)", "MaxAbs(data)");
    std::vector<OutputError> errors;
    for (const PatternSet& set : sets)
        PrintSet(net.get(), set, &errors);

    int status = 0;
    for (const PatternSet& set : sets) {
        if (set.count < set.declared) {
            std::fprintf(stderr, "vorbix: %s holds %d of %d %s patterns\n", line.positional[0],
                         set.count, set.declared, set.name);
            status = kPatternsMissing;
        }
    }
    return status;
}
