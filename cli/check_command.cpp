// vorbix check MODEL.enn [--json]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_preamble.h"
#include "cli/commands.h"
#include "cli/json_text.h"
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
    double targetSpread = 0.0; // sum of the squared differences of the targets from their mean
};

// The figures of one set and output.
struct OutputFigures {
    double rmse;
    double largest;
    double rmseData;
    double largestData;
    double r2; // NaN when the targets do not vary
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
    for (int o = 0; o < net->nout; ++o) {
        double mean = 0.0;
        for (int p = 0; p < set.count; ++p)
            mean += set.out[o][p];
        mean /= set.count;
        OutputError& e = (*errors)[static_cast<size_t>(o)];
        for (int p = 0; p < set.count; ++p) {
            const double d = set.out[o][p] - mean;
            e.targetSpread += d * d;
        }
    }
}

OutputFigures FiguresOf(const CNeural& net, const PatternSet& set, const OutputError& e, int o) {
    const ColumnDesc& column = net.datamat->outcols[o];
    OutputFigures f;
    f.rmse = std::sqrt(e.sumOfSquares / set.count);
    f.largest = e.largest;
    // The offset cancels in a difference: an error in data units is the error in network
    // units divided by the column's scale.
    const double toData = 1.0 / std::fabs(static_cast<double>(column.scale));
    f.rmseData = f.rmse * toData;
    f.largestData = e.largest * toData;
    // R2 is the same in network and data units: both differ by one linear map.
    f.r2 = e.targetSpread > 0.0 ? 1.0 - e.sumOfSquares / e.targetSpread
                                : std::numeric_limits<double>::quiet_NaN();
    return f;
}

void PrintSet(CNeural* net, const PatternSet& set, std::vector<OutputError>* errors) {
    if (!SetIsPresent(*net, set)) {
        std::printf("%-9s %-9s %8d\n", set.name, "-", 0);
        return;
    }
    CheckSet(net, set, errors);
    for (int o = 0; o < net->nout; ++o) {
        const ColumnDesc& column = net->datamat->outcols[o];
        const OutputFigures f = FiguresOf(*net, set, (*errors)[static_cast<size_t>(o)], o);
        char r2[32] = "-";
        if (!std::isnan(f.r2))
            std::snprintf(r2, sizeof r2, "%.6g", f.r2);
        std::printf("%-9s %-9.8s %8d  %-12.6g %-12.6g %-12.6g %-12.6g %s\n", set.name, column.name1,
                    set.count, f.rmse, f.largest, f.rmseData, f.largestData, r2);
    }
}

void AppendSetJson(CNeural* net, const PatternSet& set, std::vector<OutputError>* errors,
                   std::string* out) {
    *out += "{\"set\":\"" + std::string(set.name) + "\",\"present\":" + std::to_string(set.count) +
            ",\"declared\":" + std::to_string(set.declared) + ",\"outputs\":[";
    if (SetIsPresent(*net, set)) {
        CheckSet(net, set, errors);
        for (int o = 0; o < net->nout; ++o) {
            const ColumnDesc& column = net->datamat->outcols[o];
            const OutputFigures f = FiguresOf(*net, set, (*errors)[static_cast<size_t>(o)], o);
            *out += o > 0 ? ",{\"output\":" : "{\"output\":";
            AppendJsonString(std::string(column.name1, strnlen(column.name1, sizeof column.name1)),
                             out);
            const std::pair<const char*, double> figures[] = {{"rmse_net", f.rmse},
                                                              {"max_abs_net", f.largest},
                                                              {"rmse_data", f.rmseData},
                                                              {"max_abs_data", f.largestData},
                                                              {"r2", f.r2}};
            for (const auto& [name, value] : figures) {
                *out += ",\"" + std::string(name) + "\":";
                AppendJsonDouble(value, out);
            }
            out->push_back('}');
        }
    }
    *out += "]}";
}

} // namespace

int RunCheckCommand(int argc, char** argv) {
    static const CommandArity kArity = {"check", 1, 1, "expected exactly one MODEL.enn",
                                        "expected exactly one MODEL.enn"};
    static const CommandOption kOptions[] = {{"json", false}};
    CommandLine line;
    if (std::optional<int> done = OpenCommand(argc, argv, kArity, &line, kOptions, 1))
        return *done;
    const bool json = OptionValue(line, "json") != nullptr;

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
    std::vector<OutputError> errors;
    if (json) {
        std::string out = "{\"model\":";
        AppendJsonString(line.positional[0], &out);
        out += ",\"sets\":[";
        for (const PatternSet& set : sets) {
            if (&set != sets)
                out += ",";
            AppendSetJson(net.get(), set, &errors, &out);
        }
        out += "]}\n";
        std::fputs(out.c_str(), stdout);
    } else {
        for (const PatternSet& set : sets)
            std::printf("%d of %d %s patterns present\n", set.count, set.declared, set.name);
        std::printf("%-9s %-9s %8s  %-12s %-12s %-12s %-12s %s\n", "Set", "Output", "Patterns",
                    "RMSE(net)", "MaxAbs(net)", "RMSE(data)", "MaxAbs(data)", "R2");
        for (const PatternSet& set : sets)
            PrintSet(net.get(), set, &errors);
    }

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
