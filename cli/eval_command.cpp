// vorbix eval MODEL.enn [X ...]
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "cli/command_preamble.h"
#include "cli/commands.h"
#include "cli/model_loading.h"
#include "cli/number_parsing.h"
#include "cli/result_text.h"
#include "cli/usage.h"
#include "model/evaluate.h"
#include "model/neural.h"

int RunEvalCommand(int argc, char** argv) {
    // There is no upper limit on the X values, so the text for too many arguments is not needed
    // and stays null.
    static const CommandArity kArity = {"eval", 1, SIZE_MAX, "missing MODEL.enn", nullptr};
    CommandLine line;
    if (std::optional<int> done = OpenCommand(argc, argv, kArity, &line))
        return *done;

    // Every X is checked before the model is loaded: a typo is a usage error, not a result.
    std::vector<double> values(line.positional.size() - 1);
    // positional[0] is the model, so argument i fills values[i - 1]. The minimum of one argument
    // keeps size() - 1 above from wrapping around.
    for (size_t i = 1; i < line.positional.size(); ++i) {
        if (!ParseNumber(line.positional[i], &values[i - 1])) {
            return UsageError("eval", "argument %zu is not a number: '%s'", i, line.positional[i]);
        }
    }

    std::unique_ptr<CNeural> net = LoadModel(line.positional[0], ModelFailure::kNotFoundResult);
    if (!net)
        return 1;
    double value = 0.0;
    EvalStatus status =
        EvaluateNumbers(net.get(), values.data(), static_cast<int>(values.size()), &value);
    PrintedResult result = DescribeResult(status, value);
    std::puts(result.text);
    // A result that is not a number still goes to stdout as text; exit status 1 lets a script tell
    // the two apart.
    return result.isNumber ? 0 : 1;
}
