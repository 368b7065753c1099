// vorbix info MODEL.enn [--json]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "cli/command_preamble.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/model_loading.h"
#include "model/data_mat.h"
#include "model/neural.h"
#include "model/training_range.h"

namespace {

// Zero takes the plural too: "0 hidden units", "1 hidden unit".
const char* Plural(int count) {
    return count == 1 ? "" : "s";
}

// Prints the raw bits in hex, then words for the bits that are set. `separator` starts as a colon
// and becomes a comma after the first item, so any combination of options reads as one list.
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
    // Bits without a name here are still shown, so that the words account for the whole hex value.
    int32_t others = options & ~(kOptDirect | kOptHiddenQuad | kOptOutputQuad);
    if (others != 0) {
        std::printf("%sother bits 0x%x (not used)", separator, static_cast<unsigned>(others));
        separator = ", ";
    }
    // With no bit set nothing above has printed the colon, so it is part of this text.
    if (options == 0)
        std::printf(": none");
    std::printf("\n");
}

// An empty title shows as "-", which keeps the later titles in their places when they are counted
// by eye.
void PrintTitles(const CDataMat* dm) {
    std::printf("Titles:  ");
    // A title of 64 characters fills its field without a terminating zero.
    for (const auto& title : dm->titles)
        std::printf(" %.64s", title[0] != '\0' ? title : "-");
    std::printf("\n");
}

// The precisions in "%-8.8s" and "%-9.9s" limit the bytes read as well as those printed, so a name
// that fills that width needs no terminating zero. The widths of the heading line match those of
// the rows and have to change together with them.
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
        // Only visible ASCII is printed as it stands. A space, a control byte or a byte from 0x7f
        // up becomes "-", whether char is signed or not.
        char code = c.code >= 0x21 && c.code < 0x7f ? c.code : '-';
        std::printf("  %-5d %-8.8s  %-9.9s  %4c  %-15s  %s\n", i, c.name1, c.name2, code,
                    ShortestFloatText(c.scale).c_str(), ShortestFloatText(c.offset).c_str());
    }
}

// The training range of each input column in data units, "-" where the file holds no training
// pattern for it.
void PrintTrainingRanges(const CDataMat* dm) {
    std::printf("Training ranges of the inputs (data units):\n");
    // The rows take their names from incols, so without that array there is nothing to label even
    // if patterns exist.
    if (dm->incols == nullptr || dm->nin < 1) {
        std::printf("  (none)\n");
        return;
    }
    for (int i = 0; i < dm->nin; ++i) {
        // 'I' asks for an input column; the JSON form also passes 'O' for the output columns.
        const TrainingRange range = TrainingRangeOf(dm, 'I', i);
        if (range.present) {
            // Shown as the shortest text of the nearest float, as the columns' scales are.
            std::printf("  %-5d %-8.8s  %s .. %s\n", i, dm->incols[i].name1,
                        ShortestFloatText(static_cast<float>(range.dataMin)).c_str(),
                        ShortestFloatText(static_cast<float>(range.dataMax)).c_str());
        } else {
            std::printf("  %-5d %-8.8s  -\n", i, dm->incols[i].name1);
        }
    }
}

// Takes the bytes up to the first zero, or all `size` bytes when the name fills its field without
// one.
std::string NameText(const char* name, size_t size) {
    return std::string(name, strnlen(name, size));
}

// `kind` and `columns` must describe the same side of the data matrix, because index i is used
// both for the description and for the training range. A null array or a count below 1 gives an
// empty array, "[]".
void AppendColumnsJson(const CDataMat* dm, char kind, const ColumnDesc* columns, int count,
                       std::string* out) {
    out->push_back('[');
    for (int i = 0; columns != nullptr && i < count; ++i) {
        const ColumnDesc& c = columns[i];
        out->append(i > 0 ? ",{" : "{");
        out->append("\"index\":" + std::to_string(i) + ",\"name\":");
        AppendJsonString(NameText(c.name1, sizeof c.name1), out);
        out->append(",\"name2\":");
        AppendJsonString(NameText(c.name2, sizeof c.name2), out);
        out->append(",\"code\":");
        const char code = c.code >= 0x21 && c.code < 0x7f ? c.code : '-';
        AppendJsonString(std::string(1, code), out);
        out->append(",\"scale\":");
        AppendJsonFloat(c.scale, out);
        out->append(",\"offset\":");
        AppendJsonFloat(c.offset, out);
        const TrainingRange range = TrainingRangeOf(dm, kind, i);
        out->append(",\"training_min\":");
        // The range keeps its full double precision here, while the text form narrows it to float,
        // so the two forms can show different digits for the same column. A column without
        // training patterns gets null for both limits.
        if (range.present)
            AppendJsonDouble(range.dataMin, out);
        else
            out->append("null");
        out->append(",\"training_max\":");
        if (range.present)
            AppendJsonDouble(range.dataMax, out);
        else
            out->append("null");
        out->push_back('}');
    }
    out->push_back(']');
}

// The facts of the text form as one JSON object.
void PrintInfoJson(const char* path, const CNeural& net) {
    // The whole object is built in memory and written in one call at the end.
    std::string out = "{\"model\":";
    AppendJsonString(path, &out);
    out += ",\"inputs\":" + std::to_string(net.nin) + ",\"hidden\":" + std::to_string(net.nhid) +
           ",\"outputs\":" + std::to_string(net.nout);
    // A net without params is reported as having no options, as in the text form.
    const int32_t options = net.params != nullptr ? net.params->options : 0;
    // The number carries every bit as a signed decimal, so bits beyond the three named flags can
    // be seen only there. With all bits set it reads -1 where the text form shows 0xffffffff.
    out += ",\"options\":" + std::to_string(options) +
           ",\"direct\":" + ((options & kOptDirect) ? "true" : "false") +
           ",\"hidden_quadratic\":" + ((options & kOptHiddenQuad) ? "true" : "false") +
           ",\"output_quadratic\":" + ((options & kOptOutputQuad) ? "true" : "false");
    const CDataMat* dm = net.datamat;
    // The object ends early here: titles, columns and patterns are left out, and "data_matrix"
    // appears only in this case, as null.
    if (dm == nullptr) {
        out += ",\"data_matrix\":null}\n";
        std::fputs(out.c_str(), stdout);
        return;
    }
    out += ",\"titles\":[";
    bool first = true;
    for (const auto& title : dm->titles) {
        out += first ? "" : ",";
        first = false;
        AppendJsonString(NameText(title, sizeof title), &out);
    }
    out += "],\"input_columns\":";
    AppendColumnsJson(dm, 'I', dm->incols, dm->nin, &out);
    out += ",\"output_columns\":";
    AppendColumnsJson(dm, 'O', dm->outcols, dm->nout, &out);
    // The last three braces close "test", "patterns" and the whole object.
    out += ",\"patterns\":{\"training\":{\"present\":" + std::to_string(dm->npatRead) +
           ",\"declared\":" + std::to_string(DeclaredPatterns(dm->npat)) +
           "},\"test\":{\"present\":" + std::to_string(dm->ntestRead) +
           ",\"declared\":" + std::to_string(DeclaredPatterns(dm->ntest)) + "}}}\n";
    std::fputs(out.c_str(), stdout);
}

} // namespace

int RunInfoCommand(int argc, char** argv) {
    static const CommandArity kArity = {"info", 1, 1, "expected exactly one MODEL.enn",
                                        "expected exactly one MODEL.enn"};
    static const CommandOption kOptions[] = {{"json", false}};
    CommandLine line;
    // The 1 is the length of kOptions and must grow with it, or a new option would be refused as
    // unknown.
    if (std::optional<int> done = OpenCommand(argc, argv, kArity, &line, kOptions, 1))
        return *done;

    // On a failed load stdout stays empty, so a reader of --json output gets no text that is not
    // JSON.
    std::unique_ptr<CNeural> net = LoadModel(line.positional[0], ModelFailure::kReasonOnly);
    if (!net)
        return 1;

    // A flag that was given has the value "", so the test is for null and not for empty text.
    if (OptionValue(line, "json") != nullptr) {
        PrintInfoJson(line.positional[0], *net);
        return 0;
    }
    std::printf("Model:    %s\n", line.positional[0]);
    std::printf("Layers:   %d input%s, %d hidden unit%s, %d output%s\n", net->nin, Plural(net->nin),
                net->nhid, Plural(net->nhid), net->nout, Plural(net->nout));
    PrintOptions(net->params != nullptr ? net->params->options : 0);
    const CDataMat* dm = net->datamat;
    // A model without a data matrix is a normal answer, not a failure, hence status 0.
    if (dm == nullptr) {
        std::printf("Data matrix: none\n");
        return 0;
    }
    PrintTitles(dm);
    PrintColumns("Inputs", dm->incols, dm->nin);
    PrintColumns("Outputs", dm->outcols, dm->nout);
    // Declared and present differ when the file holds fewer rows than its counts say. A negative
    // count declares no set and shows as 0.
    PrintTrainingRanges(dm);
    std::printf("Patterns: %d of %d training, %d of %d test present\n", dm->npatRead,
                DeclaredPatterns(dm->npat), dm->ntestRead, DeclaredPatterns(dm->ntest));
    return 0;
}
