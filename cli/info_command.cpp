// vorbix info MODEL.enn
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "cli/command_preamble.h"
#include "cli/commands.h"
#include "cli/model_loading.h"
#include "model/data_mat.h"
#include "model/neural.h"

namespace {

// The shortest text that reads back as the same float: 0.01, not 0.00999999978.
std::string ShortestText(float value) {
    char text[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
            break;
    }
    return text;
}

const char* Plural(int count) {
    return count == 1 ? "" : "s";
}

void PrintOptions(int32_t options) {
    std::printf("Options:  0x%x", static_cast<unsigned>(options));
    const char* separator = ": ";
    auto say = [&separator](const char* words) {
        std::printf("%s%s", separator, words);
        separator = ", ";
    };
    if (options & kOptDirect)
        say("direct input-output weights");
    if (options & kOptHiddenQuad)
        say("quadratic terms in the hidden layer");
    if (options & kOptOutputQuad)
        say("quadratic terms in the output layer");
    int32_t others = options & ~(kOptDirect | kOptHiddenQuad | kOptOutputQuad);
    if (others != 0) {
        std::printf("%sother bits 0x%x (not used)", separator, static_cast<unsigned>(others));
        separator = ", ";
    }
    if (options == 0)
        std::printf(": none");
    std::printf("\n");
}

void PrintTitles(const CDataMat* dm) {
    std::printf("Titles:  ");
    // A title of 64 characters fills its field without a terminating zero.
    for (const auto& title : dm->titles)
        std::printf(" %.64s", title[0] != '\0' ? title : "-");
    std::printf("\n");
}

void PrintColumns(const char* heading, const ColumnDesc* columns, int count) {
    std::printf("%s:\n", heading);
    if (columns == nullptr || count < 1) {
        std::printf("  (none)\n");
        return;
    }
    std::printf("  %-5s %-8s  %-9s  %4s  %-15s  %s\n", "index", "name", "name2", "code", "scale",
                "offset");
    for (int i = 0; i < count; ++i) {
        const ColumnDesc& c = columns[i];
        char code = c.code >= 0x21 && c.code < 0x7f ? c.code : '-';
        std::printf("  %-5d %-8.8s  %-9.9s  %4c  %-15s  %s\n", i, c.name1, c.name2, code,
                    ShortestText(c.scale).c_str(), ShortestText(c.offset).c_str());
    }
}

} // namespace

int RunInfoCommand(int argc, char** argv) {
    static const CommandArity kArity = {"info", 1, 1, "expected exactly one MODEL.enn",
                                        "expected exactly one MODEL.enn"};
    CommandLine line;
    if (std::optional<int> done = OpenCommand(argc, argv, kArity, &line))
        return *done;

    std::unique_ptr<CNeural> net = LoadModel(line.positional[0], ModelFailure::kReasonOnly);
    if (!net)
        return 1;

    std::printf("Model:    %s\n", line.positional[0]);
    std::printf("Layers:   %d input%s, %d hidden unit%s, %d output%s\n", net->nin, Plural(net->nin),
                net->nhid, Plural(net->nhid), net->nout, Plural(net->nout));
    PrintOptions(net->params != nullptr ? net->params->options : 0);
    const CDataMat* dm = net->datamat;
    if (dm == nullptr) {
        std::printf("Data matrix: none\n");
        return 0;
    }
    PrintTitles(dm);
    PrintColumns("Inputs", dm->incols, dm->nin);
    PrintColumns("Outputs", dm->outcols, dm->nout);
    // Declared and present differ when the file holds fewer rows than its counts say. A negative
    // count declares no set and shows as 0.
    std::printf("Patterns: %d of %d training, %d of %d test present\n", dm->npatRead,
                DeclaredPatterns(dm->npat), dm->ntestRead, DeclaredPatterns(dm->ntest));
    return 0;
}
