// `vorbix score` on the tables people have, each against the plain numeric file of the same
// numbers: a 200-200-10 network with training patterns (so the training-range check runs), rows
// of 200 inputs written four ways. For each way the paired ratio of its time per row to the
// plain file's (the aim is at most 1.5), measured chunk by chunk, each chunk scored both ways in
// turn, on the thread's processor time (as paired_ratio.h does on the clock).
//
//   score_tables_bench [ROWS [WAY]]   default 20000 rows, every way (WAY 1 to 3: only that one)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cli/score_rows.h"
#include "import/load_failure.h"
#include "import/load_net.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/temp_files.h"

namespace {

constexpr int kInputs = 200;
constexpr int kHidden = 200;
constexpr int kOutputs = 10;
constexpr int kChunkRows = 500;
constexpr int kTrainingRows = 20;

std::string WriteModel(std::mt19937* random) {
    std::uniform_real_distribution<float> weight(-0.1f, 0.1f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto draw = [&](int count) {
        std::vector<double> values;
        for (int i = 0; i < count; ++i)
            values.push_back(weight(*random));
        return values;
    };
    std::vector<std::string> lines = ParamLines(4, 0);
    lines.push_back(NetHeader(2, kInputs, kHidden, kOutputs));
    lines.push_back(Section("N2", draw(kInputs * kHidden)));
    lines.push_back(Section("N3", draw(kHidden)));
    lines.push_back(Section("N4", draw(kHidden * kOutputs)));
    lines.push_back(Section("N5", draw(kOutputs)));
    lines.push_back("N99");
    lines.push_back(DataHeader(2, kInputs + kOutputs, kTrainingRows, kInputs, kOutputs));
    for (int i = 0; i < kInputs; ++i)
        lines.push_back(Descriptor("D6", Column(i, 0.01, 0, "I", "x" + std::to_string(i), "u")));
    for (int o = 0; o < kOutputs; ++o)
        lines.push_back(Descriptor("D7", Column(o, 0.01, 0, "O", "y" + std::to_string(o), "u")));
    lines.push_back("D8 1");
    // Training rows over the whole range of the inputs, so every row is inside.
    for (int p = 0; p < kTrainingRows; ++p) {
        std::vector<double> row;
        for (int i = 0; i < kInputs + kOutputs; ++i)
            row.push_back(p == 0 ? 0.0 : p == 1 ? 100.0 : 100.0 * unit(*random));
        lines.push_back(Section("M", row));
    }
    return WriteEnn(MakeTempDir("score_tables_bench"), "model.enn", lines, LineEnd::kLf);
}

// One table of rows in one of the ways below.
enum class Way { kPlain, kQuoted, kDecimalComma, kByNameKeptAllOutputs };

std::string Table(const std::vector<std::vector<std::string>>& rows, Way way) {
    std::string text;
    if (way == Way::kByNameKeptAllOutputs) {
        // Two ID columns in front, the inputs in reverse order.
        text += "batch,sample";
        for (int i = kInputs - 1; i >= 0; --i)
            text += ",x" + std::to_string(i);
        text += '\n';
    }
    long id = 0;
    for (const std::vector<std::string>& row : rows) {
        ++id;
        if (way == Way::kByNameKeptAllOutputs)
            text += "B7,S" + std::to_string(id) + ",";
        for (int k = 0; k < kInputs; ++k) {
            const int i = way == Way::kByNameKeptAllOutputs ? kInputs - 1 - k : k;
            std::string field = row[static_cast<size_t>(i)];
            if (way == Way::kQuoted)
                field = "\"" + field + "\"";
            if (way == Way::kDecimalComma)
                field[field.find('.')] = ',';
            text += field;
            text += k + 1 < kInputs ? (way == Way::kDecimalComma ? ';' : ',') : '\n';
        }
    }
    return text;
}

struct Context {
    CNeural* net;
    std::FILE* sink;
    std::FILE* errors;
};

// The thread's processor time: on a machine shared with other work it counts only this
// thread's own, where the time on the wall would count the waits for a processor too.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// MedianPairedRatio (paired_ratio.h) on the thread's processor time.
template <class Measured, class Baseline>
double MedianPairedCpuRatio(int pairs, Measured measured, Baseline baseline) {
    std::vector<double> ratios;
    for (int p = 0; p < pairs; ++p) {
        double seconds[2];
        for (int k = 0; k < 2; ++k) {
            const bool measuredNow = (k == 0) == (p % 2 == 0);
            const double start = ThreadSeconds();
            if (measuredNow)
                measured(p);
            else
                baseline(p);
            seconds[measuredNow ? 0 : 1] = ThreadSeconds() - start;
        }
        ratios.push_back(seconds[0] / seconds[1]);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    return ratios[ratios.size() / 2];
}

long long Score(const Context& context, std::string& text, const ScoreOptions& options) {
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    const ScoreTally tally =
        ScoreRows(context.net, in, "rows", context.sink, context.errors, nullptr, options);
    std::fclose(in);
    return tally.numbers;
}

} // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 20000;
    if (rows < kChunkRows) {
        std::fprintf(stderr, "usage: score_tables_bench [ROWS of at least %d]\n", kChunkRows);
        return 2;
    }
    std::mt19937 random(20261218);
    const std::string modelPath = WriteModel(&random);
    Context context{LoadNet(modelPath.c_str()), std::fopen("/dev/null", "w"),
                    std::fopen("/dev/null", "w")};
    if (context.net == nullptr) {
        std::fprintf(stderr, "model did not load: %s\n", LoadFailureReason());
        return 1;
    }
    static char sinkBuffer[1 << 16];
    std::setvbuf(context.sink, sinkBuffer, _IOFBF, sizeof sinkBuffer);

    const int chunks = static_cast<int>(rows / kChunkRows);
    std::uniform_int_distribution<int> hundredths(0, 9999);
    std::vector<std::vector<std::string>> chunkRows[4];
    std::vector<std::string> texts[4];
    for (int c = 0; c < chunks; ++c) {
        std::vector<std::vector<std::string>> block(kChunkRows);
        for (auto& row : block) {
            for (int i = 0; i < kInputs; ++i) {
                const int n = hundredths(random);
                row.push_back(std::to_string(n / 100) + "." + std::to_string(n % 100 / 10) +
                              std::to_string(n % 10));
            }
        }
        for (int w = 0; w < 4; ++w)
            texts[w].push_back(Table(block, static_cast<Way>(w)));
    }
    ScoreOptions plain;
    ScoreOptions byName;
    byName.keep = {{"batch", 0}, {"sample", 0}};
    byName.allOutputs = true;
    byName.format = OutputFormat::kCsv;
    const ScoreOptions* options[4] = {&plain, &plain, &plain, &byName};
    const char* names[4] = {"plain numbers", "every field quoted", "';' and decimal commas",
                            "by name, 2 kept IDs, all outputs"};

    std::printf("rows: %ld of %d inputs, network %d-%d-%d, chunks of %d rows\n", rows, kInputs,
                kInputs, kHidden, kOutputs, kChunkRows);
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;
    for (int w = 1; w < 4; ++w) {
        if (only != 0 && w != only)
            continue;
        // Every way must score every row, or its time would mean nothing.
        if (Score(context, texts[w][0], *options[w]) != kChunkRows) {
            std::fprintf(stderr, "%s: not every row scored\n", names[w]);
            return 1;
        }
        auto measured = [&](int c) {
            Score(context, texts[w][static_cast<size_t>(c)], *options[w]);
        };
        auto baseline = [&](int c) { Score(context, texts[0][static_cast<size_t>(c)], plain); };
        const double ratio = MedianPairedCpuRatio(chunks, measured, baseline);
        std::printf("%-34s time per row / plain numbers: %.2f\n", names[w], ratio);
    }
    if (only == 0) {
        // What the training-range check (on by default) costs the plain file.
        ScoreOptions rangeOff;
        rangeOff.range = RangeCheck::kOff;
        auto measured = [&](int c) { Score(context, texts[0][static_cast<size_t>(c)], plain); };
        auto baseline = [&](int c) { Score(context, texts[0][static_cast<size_t>(c)], rangeOff); };
        std::printf("%-34s time per row / --range off:    %.2f\n", "plain numbers, range check",
                    MedianPairedCpuRatio(chunks, measured, baseline));
    }
    std::fclose(context.sink);
    std::fclose(context.errors);
    delete context.net;
    return 0;
}
