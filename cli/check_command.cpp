// vorbix check MODEL.enn [--json]
#include <cmath>
#include <cstdio>
#include <cstring>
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
#include "model/pattern_check.h"

namespace {

// Prints one row per output, or a single row with a dash and 0 when the set is absent. Both sets
// use the same errors vector, so CheckSet must run for this set before FiguresOf reads its entries
// by output index.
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
        // The precision in %-9.8s stops printf after 8 characters of the name, so a longer one
        // cannot push the columns out of line.
        std::printf("%-9s %-9.8s %8d  %-12.6g %-12.6g %-12.6g %-12.6g %s\n", set.name, column.name1,
                    set.count, f.rmse, f.largest, f.rmseData, f.largestData, r2);
    }
}

// An absent set still gets its object, with the counts and an empty outputs array, so a reader
// finds both sets in every report.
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
            // strnlen stops at the size of name1, so a name that fills the whole array without a
            // closing null is not read past its end.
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

// Exit status: 1 when the model does not load or its data matrix does not fit the network,
// kPatternsMissing when a set holds fewer patterns than declared, otherwise 0. When OpenCommand
// returns a status, that one is passed on and no model is loaded.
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
    // This must come before any set is examined, because the reports index outcols by every output
    // of the network.
    if (!CanCheckPatterns(*net)) {
        std::fprintf(stderr,
                     "vorbix: %s: the data matrix does not describe the network's %d inputs and "
                     "%d outputs; nothing to check\n",
                     line.positional[0], net->nin, net->nout);
        return 1;
    }

    const PatternSet sets[] = {PatternSetOf(*net, PatternSetKind::Training),
                               PatternSetOf(*net, PatternSetKind::Test)};
    std::vector<OutputError> errors;
    if (json) {
        std::string out = "{\"model\":";
        AppendJsonString(line.positional[0], &out);
        out += ",\"sets\":[";
        for (const PatternSet& set : sets) {
            // The loop variable is a reference into the array, so its address equals sets only for
            // the first set; the comma goes before each later one.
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
    // The shortfall is reported on stderr after the full report, so the JSON on stdout stays
    // whole. With 18 patterns of 20 declared the status becomes kPatternsMissing; with 0 of 0 it
    // stays 0.
    for (const PatternSet& set : sets) {
        if (set.count < set.declared) {
            std::fprintf(stderr, "vorbix: %s holds %d of %d %s patterns\n", line.positional[0],
                         set.count, set.declared, set.name);
            status = kPatternsMissing;
        }
    }
    return status;
}
