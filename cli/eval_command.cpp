// vorbix eval MODEL.enn [X ...]
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/model_loading.h"
#include "cli/number_parsing.h"
#include "cli/result_text.h"
#include "cli/usage.h"
#include "model/evaluate.h"
#include "model/neural.h"

int RunEvalCommand(int argc, char** argv) {
    CommandLine line = ReadCommandLine(argc, argv);
    if (line.help) {
        std::fputs(HelpText("eval"), stdout);
        return 0;
    }
    if (line.unknownOption != nullptr)
        return UsageError("eval", "unknown option '%s'", line.unknownOption);
    if (line.positional.empty())
        return UsageError("eval", "missing MODEL.enn");

    // Every X is checked before the model is loaded: a typo is a usage error, not a result.
    std::vector<double> values(line.positional.size() - 1);
    for (size_t i = 1; i < line.positional.size(); ++i) {
        if (!ParseNumber(line.positional[i], &values[i - 1])) {
            return UsageError("eval", "argument %zu is not a number: '%s'", i, line.positional[i]);
        }
    }

    std::unique_ptr<CNeural> net(LoadModel(line.positional[0], stderr));
    if (!net) {
        std::puts(kTextNotFound);
        return 1;
    }
    double value = 0.0;
    EvalStatus status =
        EvaluateNumbers(net.get(), values.data(), static_cast<int>(values.size()), &value);
    PrintedResult result = DescribeResult(status, value);
    std::puts(result.text);
    return result.isNumber ? 0 : 1;
}
