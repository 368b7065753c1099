// A whole table scored in one call (100,000 rows of 28 number cells, a 28-20-1 network, cached,
// tracing off) against one Vorbix call with 28 direct numbers, in the same run: the time per row
// over the time per call, measured in alternating runs (100,000 rows against 100,000 calls).
// The cells and the results are Excel's value records, walked in place and written as a worksheet
// function writes its result array.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "addin/cache/find_or_load_net.h"
#include "addin/cache/net_cache.h"
#include "addin/cache/trace_flag.h"
#include "addin/functions/entry_points.h"
#include "addin/functions/result_texts.h"
#include "addin/functions/row_walk.h"
#include "bench/bench_model.h"
#include "bench/paired_ratio.h"
#include "excel/xloper.h"
#include "model/neural.h"
#include "model/packed/vector_path.h"
#include "model/row_scoring.h"
#include "tests/support/enn_writer.h"
#include "tests/support/temp_files.h"
#include "trace/paths.h"

// Neither side calls Excel; any call would be a fault of the bench.
extern "C" int Excel4v(int, XLOPER*, int, XLOPER**) {
    std::fprintf(stderr, "rows_bench: unexpected call into Excel\n");
    std::abort();
}

namespace {

constexpr int kInputs = kBenchModelInputs;
constexpr int kRows = 100000;

// Excel's value records as the cells of a table, read as the add-in's walk reads them.
using XloperCells = OperCell<XLOPER>;

// Each row's cell written into a result array of Excel's records.
class XloperColumn final : public RowResultSink {
  public:
    explicit XloperColumn(std::vector<XLOPER>* cells) : cells_(cells) {}
    void PutRow(int32_t row, const RowCell* cells, int32_t) override {
        XLOPER* target = &(*cells_)[row];
        switch (cells[0].kind) {
        case RowCellKind::Number:
            target->xltype = xltypeNum;
            target->val.num = cells[0].number;
            break;
        case RowCellKind::CountMismatch:
            SetTextResult(target, kErrPI);
            break;
        case RowCellKind::Error:
            SetErrorResult(target, cells[0].errorCode);
            break;
        }
    }

    // A block's rows in one loop, as the add-in's array result takes them.
    void PutRows(const int32_t* rows, const RowCell* cells, int32_t count, int32_t) override {
        for (int32_t i = 0; i < count; ++i) {
            XLOPER* target = &(*cells_)[rows[i]];
            if (cells[i].kind == RowCellKind::Number) {
                target->xltype = xltypeNum;
                target->val.num = cells[i].number;
            } else {
                PutRow(rows[i], cells + i, 1);
            }
        }
    }

  private:
    std::vector<XLOPER>* cells_;
};

struct Setup {
    std::string dir;
    unsigned char name[5] = {4, 'b', 'e', 'n', 'c'};
    XLOPER model{};
    XLOPER numbers[kInputs]{};
    std::vector<XLOPER> table;   // kRows x kInputs number cells
    std::vector<XLOPER> results; // kRows
    CNeural* net = nullptr;

    Setup() {
        dir = MakeTempDir("rows_bench");
        WriteFile(dir + "benc.enn", BenchModelText());
        SetModelDirectory(dir.c_str());
        SetLogFilePath((dir + "vorbix.log").c_str());
        LibraryAttach();
        iTrace = 0;
        model.xltype = xltypeStr;
        model.val.str = name;
        for (int i = 0; i < kInputs; ++i) {
            numbers[i].xltype = xltypeNum;
            numbers[i].val.num = 40.0 + i * 0.37;
        }
        table.resize(static_cast<std::size_t>(kRows) * kInputs);
        for (int r = 0; r < kRows; ++r) {
            for (int i = 0; i < kInputs; ++i) {
                XLOPER& cell = table[static_cast<std::size_t>(r) * kInputs + i];
                cell.xltype = xltypeNum;
                cell.val.num = 40.0 + i * 0.37 + (r % 997) * 0.01;
            }
        }
        results.resize(kRows);
        Call(); // loads the network into the cache
        const int slot = FindOrLoadNet(name);
        net = slot >= 0 ? NetCache[slot].net : nullptr;
    }

    XLOPER* Call() {
        XLOPER* n = numbers;
        return Vorbix(&model, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8], &n[9],
                      &n[10], &n[11], &n[12], &n[13], &n[14], &n[15], &n[16], &n[17], &n[18],
                      &n[19], &n[20], &n[21], &n[22], &n[23], &n[24], &n[25], &n[26], &n[27]);
    }

    ScoreOutcome ScoreTable() {
        XloperColumn sink(&results);
        return ScoreRows<XloperCells>(net, table.data(), kRows, kInputs, false, sink);
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void BM_ScoreRows100k(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.ScoreTable());
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ScoreRows100k)->Unit(benchmark::kMillisecond);

void BM_VorbixCall(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Call());
}
BENCHMARK(BM_VorbixCall);

// One table of kRows rows / kRows Vorbix calls, paired: per row / per call.
double PairedRatio(int pairs) {
    Setup& s = TheSetup();
    auto table = [&](int) { benchmark::DoNotOptimize(s.ScoreTable()); };
    auto calls = [&](int) {
        for (int i = 0; i < kRows; ++i)
            benchmark::DoNotOptimize(s.Call());
    };
    return MedianPairedRatio(pairs, table, calls);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Setup& s = TheSetup();
    if (s.net == nullptr) {
        std::fprintf(stderr, "rows_bench: the model did not load\n");
        return 1;
    }
    std::printf("Vector path: %s\n", VectorPathName(ActiveVectorPath()));
    benchmark::RunSpecifiedBenchmarks();
    const double ratio = PairedRatio(21);
    std::printf("Rows in one call, per row / one Vorbix call with 28 direct numbers: %.3f "
                "(target <= 0.5; %d rows, median of 21 paired runs)\n",
                ratio, kRows);
    // Both sides must agree on a row that holds the same numbers as the direct call.
    XLOPER* direct = s.Call();
    const bool same = direct != nullptr && direct->xltype == xltypeNum &&
                      s.results[0].xltype == xltypeNum && direct->val.num == s.results[0].val.num;
    std::printf("Row 0 and the direct call: %s\n", same ? "the same result" : "DIFFERENT");
    return same ? 0 : 1;
}
