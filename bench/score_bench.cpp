// `vorbix score` against the bare forward pass over the same rows: a 28-20-1 network loaded
// from an ENN file, one million CSV rows of 28 inputs. Prints rows per second for each and the
// ratio score / bare pass (the aim is at most 3). Rows per second are the best of five runs; the
// ratio is measured chunk by chunk, scoring and bare-passing each chunk in turn.
//
//   score_bench [ROWS]              default 1000000 rows
//   score_bench --write DIR [ROWS]  only write the model (DIR/model.enn) and the rows
//       (DIR/rows.csv), for profiling `vorbix score` and for scripts/compare-scorers.sh
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/paired_ratio.h"
#include "cli/score_rows.h"
#include "import/load_failure.h"
#include "import/load_net.h"
#include "model/data_mat.h"
#include "model/evaluate.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/temp_files.h"

namespace {

constexpr int kInputs = 28;
constexpr int kHidden = 20;
constexpr int kRuns = 5;

// A 28-20-1 model with direct weights, random weights and inputs scaled from [0, 100], written
// into `dir` (a fresh temporary folder when empty).
std::string WriteModel(std::mt19937* random, const std::string& dir) {
    std::uniform_real_distribution<float> weight(-1.0f, 1.0f);
    auto draw = [&](int count) {
        std::vector<double> values;
        for (int i = 0; i < count; ++i)
            values.push_back(weight(*random));
        return values;
    };
    std::vector<std::string> lines = ParamLines(4, 8);
    lines.push_back(NetHeader(2, kInputs, kHidden, 1));
    lines.push_back(Section("N2", draw(kInputs * kHidden)));
    lines.push_back(Section("N3", draw(kHidden)));
    lines.push_back(Section("N4", draw(kHidden)));
    lines.push_back(Section("N5", draw(1)));
    lines.push_back(Section("N12", draw(kInputs)));
    lines.push_back("N99");
    lines.push_back(DataHeader(2, kInputs + 1, 0, kInputs, 1));
    for (int i = 0; i < kInputs; ++i) {
        EnnColumn column = Column(i, 0.01, 0, "I", "x" + std::to_string(i), "u");
        column.rval2 = 100;
        lines.push_back(Descriptor("D6", column));
    }
    EnnColumn output = Column(0, 0.008, -25, "O", "y", "u");
    output.rval2 = 100;
    lines.push_back(Descriptor("D7", output));
    return WriteEnn(dir.empty() ? MakeTempDir("score_bench") : dir, "model.enn", lines,
                    LineEnd::kLf);
}

double SecondsOf(void (*run)(void*), void* context) {
    auto start = std::chrono::steady_clock::now();
    run(context);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

struct Work {
    CNeural* net;
    long rows;
    std::string csv;            // the rows as the tool reads them, with a header
    std::vector<double> values; // the same numbers, parsed
    std::vector<float> scaled;  // and scaled into network units
    std::FILE* sink;
    double checksum;
};

// Scores CSV text (rows, maybe a header) into the sink; the count of numbers written.
long long ScoreText(Work* work, std::string& text) {
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    ScoreTally tally = ScoreRows(work->net, in, "rows", work->sink, stderr, nullptr);
    std::fclose(in);
    return tally.numbers;
}

void RunScore(void* context) {
    Work* work = static_cast<Work*>(context);
    long long numbers = ScoreText(work, work->csv);
    if (numbers != work->rows)
        std::fprintf(stderr, "score gave %lld numbers\n", numbers);
}

// The bare pass over rows first .. first + count - 1.
void BarePass(Work* work, long first, long count) {
    CNeural* net = work->net;
    double sum = 0.0;
    for (long r = first; r < first + count; ++r) {
        const float* row = &work->scaled[static_cast<size_t>(r) * kInputs];
        std::copy(row, row + kInputs, net->inputs);
        net->Compute();
        sum += net->outputs[0];
    }
    work->checksum = sum;
}

// score / bare pass over chunks of rows, each chunk scored and bare-passed as a pair (see
// paired_ratio.h).
double PairedRatio(Work* work, long chunkRows) {
    std::vector<std::string> chunks;
    size_t pos = work->csv.find('\n') + 1; // behind the header
    for (long first = 0; first + chunkRows <= work->rows; first += chunkRows) {
        size_t end = pos;
        for (long r = 0; r < chunkRows; ++r)
            end = work->csv.find('\n', end) + 1;
        chunks.push_back(work->csv.substr(pos, end - pos));
        pos = end;
    }
    auto score = [&](int chunk) { ScoreText(work, chunks[static_cast<size_t>(chunk)]); };
    auto bare = [&](int chunk) { BarePass(work, chunk * chunkRows, chunkRows); };
    return MedianPairedRatio(static_cast<int>(chunks.size()), score, bare);
}

void RunEvaluate(void* context) {
    Work* work = static_cast<Work*>(context);
    double sum = 0.0;
    for (long r = 0; r < work->rows; ++r) {
        double result = 0.0;
        EvaluateNumbers(work->net, &work->values[static_cast<size_t>(r) * kInputs], kInputs,
                        &result);
        sum += result;
    }
    work->checksum = sum;
}

void RunBarePass(void* context) {
    Work* work = static_cast<Work*>(context);
    BarePass(work, 0, work->rows);
}

} // namespace

int main(int argc, char** argv) {
    std::string writeDir;
    if (argc > 2 && std::strcmp(argv[1], "--write") == 0) {
        writeDir = std::string(argv[2]) + "/";
        argc -= 2;
        argv += 2;
    }
    long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    if (rows < 1) {
        std::fprintf(stderr, "usage: score_bench [--write DIR] [ROWS]\n");
        return 2;
    }
    std::mt19937 random(20261216);
    std::string modelPath = WriteModel(&random, writeDir);
    Work work{};
    work.net = LoadNet(modelPath.c_str());
    if (work.net == nullptr) {
        std::fprintf(stderr, "model did not load: %s\n", LoadFailureReason());
        return 1;
    }
    work.rows = rows;
    std::uniform_int_distribution<int> tenThousandths(0, 999999);
    work.values.resize(static_cast<size_t>(rows) * kInputs);
    work.scaled.resize(work.values.size());
    for (int i = 0; i < kInputs; ++i)
        work.csv += (i ? ",x" : "x") + std::to_string(i);
    work.csv += '\n';
    char field[32];
    for (size_t k = 0; k < work.values.size(); ++k) {
        int n = tenThousandths(random);
        int length = std::snprintf(field, sizeof field, "%d.%04d", n / 10000, n % 10000);
        work.csv.append(field, static_cast<size_t>(length));
        work.csv += (k % kInputs == kInputs - 1) ? '\n' : ',';
        work.values[k] = std::strtod(field, nullptr);
        work.scaled[k] = ScaleValue(work.net->datamat, static_cast<float>(work.values[k]), 'I',
                                    static_cast<int>(k % kInputs));
    }
    if (!writeDir.empty()) {
        const std::string csvPath = writeDir + "rows.csv";
        if (!WriteFile(csvPath, work.csv)) {
            std::fprintf(stderr, "cannot write %s\n", csvPath.c_str());
            return 1;
        }
        std::printf("%s\n%s\n", modelPath.c_str(), csvPath.c_str());
        delete work.net;
        return 0;
    }
    work.sink = std::fopen("/dev/null", "w");
    static char sinkBuffer[1 << 16];
    std::setvbuf(work.sink, sinkBuffer, _IOFBF, sizeof sinkBuffer);

    // Interleaved, so that a busy moment of the machine does not fall on one of them only.
    double bare = 1e300, evaluate = 1e300, score = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        bare = std::min(bare, SecondsOf(RunBarePass, &work));
        evaluate = std::min(evaluate, SecondsOf(RunEvaluate, &work));
        score = std::min(score, SecondsOf(RunScore, &work));
    }
    const double paired = PairedRatio(&work, 2000);
    std::fclose(work.sink);

    std::printf("rows: %ld of %d inputs, network %d-%d-1 with direct weights, %.1f MB of CSV\n",
                rows, kInputs, kInputs, kHidden, work.csv.size() / 1e6);
    std::printf("bare forward pass:          %12.0f rows/s\n", rows / bare);
    std::printf("EvaluateNumbers (scaling):  %12.0f rows/s\n", rows / evaluate);
    std::printf("vorbix score (CSV -> text): %12.0f rows/s\n", rows / score);
    std::printf("ratio score / bare pass: %.2f (median over chunks of 2000 rows, each scored "
                "and bare-passed in turn; best runs above: %.2f)\n",
                paired, score / bare);
    delete work.net;
    return 0;
}
