// The row-block driver (ScoreRows) on one network from several threads at once, as the Python
// module's predict runs it with the interpreter's lock released: every thread's results must be
// the single-threaded bits. Built natively and under ThreadSanitizer (the tsan tree), where a
// write to anything the threads share fails the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "model/neural.h"
#include "model/row_scoring.h"
#include "tests/support/enn_writer.h"
#include "tests/support/random.h"

namespace {

// Plain doubles as cells: a finite value is a number, anything else a text cell.
struct DoubleCell {
    using Cell = double;
    static CellKind Kind(const double& cell) {
        return std::isfinite(cell) ? CellKind::Number : CellKind::Other;
    }
    static double Number(const double& cell) { return cell; }
    static int ErrorCode(const double&) { return kRowErrorValue; }
};

// Each row's cells as doubles (NaN for a row without a number), in row order.
class DoubleSink final : public RowResultSink {
  public:
    DoubleSink(int32_t rows, int32_t width) : values_(static_cast<std::size_t>(rows) * width) {}
    void PutRow(int32_t row, const RowCell* cells, int32_t width) override {
        for (int32_t o = 0; o < width; ++o) {
            values_[static_cast<std::size_t>(row) * width + o] =
                cells[o].kind == RowCellKind::Number ? cells[o].number : std::nan("");
        }
    }
    const std::vector<double>& values() const { return values_; }

  private:
    std::vector<double> values_;
};

std::vector<double> Score(CNeural* net, const std::vector<double>& cells, int32_t rows,
                          int32_t columns, bool allOutputs) {
    DoubleSink sink(rows, allOutputs ? net->nout : 1);
    EXPECT_EQ(ScoreRows<DoubleCell>(net, cells.data(), rows, columns, allOutputs, sink),
              ScoreOutcome::Done);
    return sink.values();
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(RowScoringThreads, FourThreadsOnOneNetworkGiveTheSingleThreadedBits) {
    struct Shape {
        int nin, nhid, nout;
    };
    // A wide network (three tiles of hidden units) and a small one (the small pass).
    for (const Shape shape : {Shape{28, 20, 3}, Shape{5, 7, 2}}) {
        EnnLoad load = LoadEnn(SeededModel(shape.nin, shape.nhid, shape.nout, 41));
        ASSERT_NE(load.net, nullptr) << load.reason;
        std::unique_ptr<CNeural> net(load.net);
        constexpr int32_t kRows = 700; // several blocks and a partial one
        Lcg64 random{9};
        std::vector<double> cells(static_cast<std::size_t>(kRows) * shape.nin);
        for (double& cell : cells)
            cell = random.Unit() * 6.0 - 3.0;
        cells[5 * shape.nin + 1] = std::nan(""); // a row one number short
        const std::vector<double> first = Score(net.get(), cells, kRows, shape.nin, false);
        const std::vector<double> every = Score(net.get(), cells, kRows, shape.nin, true);
        ASSERT_TRUE(std::isnan(first[5]));

        constexpr int kThreads = 4;
        std::vector<int> mismatches(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round) {
                    const bool all = (round + t) % 2 == 1;
                    const std::vector<double> got = Score(net.get(), cells, kRows, shape.nin, all);
                    if (!SameBits(got, all ? every : first))
                        ++mismatches[t];
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

} // namespace
