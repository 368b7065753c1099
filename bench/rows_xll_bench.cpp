// VorbixRows through the real VORBIX64.xll, loaded by the stand-in for Excel (under Wine): a table
// of 100,000 rows of 28 numbers (a 28-20-1 network, cached, tracing off) scored in one call,
// against 100,000 Vorbix calls with 28 direct numbers, the same rows. Both sides call the export
// as Excel does, read the result and give it back through xlAutoFree12. Prints the time per row
// over the time per call, the median of paired runs.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_model.h"
#include "bench/paired_ratio.h"
#include "excel/xloper12.h"
#include "host/addin_under_test.h"
#include "host/fake_excel.h"
#include "tests/support/enn_writer.h"
#include "tests/support/temp_files.h"

namespace {

constexpr int kInputs = kBenchModelInputs;
constexpr int kRows = 100000;

volatile double sink = 0; // keeps the reads of the results

} // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 9;
    FakeExcel fake;
    InstallFakeExcel(&fake);
    std::string why;
    if (!LoadAddin(&why)) {
        std::fprintf(stderr, "rows_xll_bench: %s\n", why.c_str());
        return 1;
    }
    WriteFile(AddinModelDirectory() + "rows28.enn", BenchModelText());
    std::vector<XCHAR> name = {6, u'r', u'o', u'w', u's', u'2', u'8'};
    XLOPER12 model{};
    model.xltype = xltypeStr;
    model.val.str = name.data();
    XLOPER12 missing{};
    missing.xltype = xltypeMissing;

    std::vector<XLOPER12> cells(static_cast<size_t>(kRows) * kInputs);
    for (size_t i = 0; i < cells.size(); ++i) {
        cells[i].xltype = xltypeNum;
        cells[i].val.num = std::fmod(i * 0.37, 90.0) - 20.0;
    }
    XLOPER12 table{};
    table.xltype = xltypeMulti;
    table.val.array.lparray = cells.data();
    table.val.array.rows = kRows;
    table.val.array.columns = kInputs;

    auto rowsCall = [&](int) {
        XLOPER12* args[3] = {&model, &table, &missing};
        XLOPER12* result = RawVorbixRows12(args);
        double sum = 0;
        for (int r = 0; r < kRows; ++r)
            sum += result->val.array.lparray[r].val.num;
        sink = sum;
        GiveBack12(result);
    };
    auto vorbixCalls = [&](int) {
        XLOPER12* args[29];
        args[0] = &model;
        double sum = 0;
        for (int r = 0; r < kRows; ++r) {
            for (int i = 0; i < kInputs; ++i)
                args[1 + i] = &cells[static_cast<size_t>(r) * kInputs + i];
            XLOPER12* result = RawVorbix12(args);
            sum += result->val.num;
            GiveBack12(result);
        }
        sink = sum;
    };
    // Same results on both sides, and the network loaded before timing.
    {
        XLOPER12* args[3] = {&model, &table, &missing};
        XLOPER12* rows = RawVorbixRows12(args);
        XLOPER12* single[29];
        single[0] = &model;
        for (int i = 0; i < kInputs; ++i)
            single[1 + i] = &cells[static_cast<size_t>(kRows - 1) * kInputs + i];
        XLOPER12* last = RawVorbix12(single);
        if (rows->val.array.lparray[kRows - 1].val.num != last->val.num) {
            std::fprintf(stderr, "rows_xll_bench: VorbixRows and Vorbix differ\n");
            return 1;
        }
        GiveBack12(rows);
        GiveBack12(last);
    }
    auto timed = [](auto& run) {
        const auto start = std::chrono::steady_clock::now();
        run(0);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::printf("VorbixRows, %d rows x %d numbers: %.1f ms; %d Vorbix calls: %.1f ms\n", kRows,
                kInputs, timed(rowsCall) * 1e3, kRows, timed(vorbixCalls) * 1e3);
    const double ratio = MedianPairedRatio(pairs, rowsCall, vorbixCalls);
    std::printf("per row / per Vorbix call (median of %d pairs): %.3f\n", pairs, ratio);
    UnloadAddin();
    InstallFakeExcel(nullptr);
    return 0;
}
