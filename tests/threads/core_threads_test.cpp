// The core used by several threads at once: loads of valid and broken model files, evaluations of
// each thread's own networks, each thread's own failure reason, log groups that keep a call's
// lines together, and the allocation counters. Built natively and under ThreadSanitizer (the
// tsan tree), where any data race fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "import/load_failure.h"
#include "import/load_net.h"
#include "model/evaluate.h"
#include "model/memory.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/random.h"
#include "tests/support/temp_files.h"
#include "trace/log.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 12;

// A model file and what one load of it gives on a single thread.
struct ModelCase {
    std::string path;
    bool loads = false;
    std::string reason; // LoadFailureReason() after the load
    std::string log;    // the trace log's lines of the load and the network's destruction
    std::vector<std::vector<double>> inputs;
    std::vector<double> outputs; // one per input row, when it loads
};

double Evaluate(CNeural* net, const std::vector<double>& row) {
    double result = 0.0;
    EXPECT_EQ(EvaluateNumbers(net, row.data(), static_cast<int>(row.size()), &result),
              EvalStatus::Ok);
    return result;
}

// Writes the models and records, on this thread alone, what each load gives.
std::vector<ModelCase> MakeCases(LogCapture* log) {
    const std::string dir = MakeTempDir("threads");
    std::vector<ModelCase> cases;
    auto add = [&](const std::string& name, const std::vector<std::string>& lines, int nin) {
        ModelCase c;
        c.path = WriteEnn(dir, name, lines);
        Lcg64 random{static_cast<uint64_t>(cases.size()) + 7};
        for (int r = 0; r < 5; ++r) {
            std::vector<double> row;
            for (int i = 0; i < nin; ++i)
                row.push_back(random.Unit() * 10.0 - 5.0);
            c.inputs.push_back(row);
        }
        cases.push_back(c);
    };
    add("small.enn", SeededModel(3, 4, 1, 11), 3);
    add("wide.enn", SeededModel(12, 9, 2, 12), 12);
    add("every.enn", EveryBlockModel(), 2);
    std::vector<std::string> cut = SeededModel(5, 6, 1, 13);
    RemoveLines(&cut, "N99");
    RemoveLines(&cut, "D");
    add("cut.enn", cut, 5);
    std::vector<std::string> badTag = SeededModel(4, 3, 1, 14);
    ReplaceLine(&badTag, "N1 ", "N1 2 4 -3 1 0");
    add("badcount.enn", badTag, 4);
    ModelCase missing;
    missing.path = dir + "absent.enn";
    cases.push_back(missing);

    for (ModelCase& c : cases) {
        log->Take();
        CNeural* net = LoadNet(c.path.c_str());
        c.loads = net != nullptr;
        c.reason = LoadFailureReason();
        for (const std::vector<double>& row : c.inputs)
            if (net != nullptr)
                c.outputs.push_back(Evaluate(net, row));
        delete net;
        c.log = log->Take();
    }
    return cases;
}

std::string BeginLine(int thread, int round, int file) {
    return "group " + std::to_string(thread) + " " + std::to_string(round) + " " +
           std::to_string(file) + " begin\n";
}
std::string EndLine(int thread, int round, int file) {
    return "group " + std::to_string(thread) + " " + std::to_string(round) + " " +
           std::to_string(file) + " end\n";
}

// What one thread found wrong; the main thread reports it (assertions stay on one thread).
struct ThreadFindings {
    std::vector<std::string> faults;
};

void LoadAndEvaluate(int thread, const std::vector<ModelCase>& cases, ThreadFindings* out) {
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
            // Each thread walks the files in its own order, so different loads overlap.
            const std::size_t file = (k + thread + round) % cases.size();
            const ModelCase& c = cases[file];
            const std::string tag = c.path + " on thread " + std::to_string(thread);
            // The group spans the load, the evaluations and the network's destruction, as in
            // the single-threaded reference.
            LogGroup group;
            LogMsg("group %d %d %d begin\n", thread, round, static_cast<int>(file));
            CNeural* net = LoadNet(c.path.c_str());
            if ((net != nullptr) != c.loads)
                out->faults.push_back(tag + ": load result differs");
            if (LoadFailureReason() != c.reason)
                out->faults.push_back(tag + ": reason \"" + LoadFailureReason() + "\"");
            if (net != nullptr) {
                for (std::size_t r = 0; r < c.inputs.size(); ++r) {
                    double result = 0.0;
                    EvaluateNumbers(net, c.inputs[r].data(), static_cast<int>(c.inputs[r].size()),
                                    &result);
                    if (std::memcmp(&result, &c.outputs[r], sizeof result) != 0)
                        out->faults.push_back(tag + ": output " + std::to_string(r) + " differs");
                }
                delete net;
            }
            LogMsg("group %d %d %d end\n", thread, round, static_cast<int>(file));
        }
    }
}

TEST(CoreThreads, LoadsEvaluationsReasonsAndLogGroupsStayPerThread) {
    LogCapture log;
    const long blocksBefore = LiveAllocationCount();
    const int64_t bytesBefore = LiveAllocationBytes();
    const std::vector<ModelCase> cases = MakeCases(&log);
    ASSERT_TRUE(cases[0].loads && cases[1].loads && cases[2].loads);
    ASSERT_FALSE(cases[3].loads || cases[4].loads || cases[5].loads);
    for (const ModelCase& c : cases) {
        ASSERT_FALSE(c.log.empty()) << c.path;
        ASSERT_EQ(c.reason.empty(), c.loads) << c.path;
    }

    std::vector<ThreadFindings> findings(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(LoadAndEvaluate, t, std::cref(cases), &findings[t]);
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (const std::string& fault : findings[t].faults)
            ADD_FAILURE() << fault;

    // Each group is its begin line, exactly the load's lines of a single-threaded load, and its
    // end line, one after the other: no other thread's line comes between them.
    const std::string text = log.Read();
    int groups = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int round = 0; round < kRounds; ++round)
            for (std::size_t file = 0; file < cases.size(); ++file) {
                const int f = static_cast<int>(file);
                const std::string whole =
                    BeginLine(t, round, f) + cases[file].log + EndLine(t, round, f);
                if (text.find(whole) != std::string::npos)
                    ++groups;
                else
                    ADD_FAILURE() << "group " << t << " " << round << " " << f
                                  << " is not contiguous";
            }
    EXPECT_EQ(groups, kThreads * kRounds * static_cast<int>(cases.size()));

    EXPECT_EQ(LiveAllocationCount(), blocksBefore);
    EXPECT_EQ(LiveAllocationBytes(), bytesBefore);
}

TEST(CoreThreads, UngroupedLinesAreWrittenWhole) {
    LogCapture log;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LogMsg("thread %d line %d of a message long enough to be written in pieces\n", t,
                       i);
        });
    for (std::thread& thread : threads)
        thread.join();
    std::map<std::string, int> seen;
    std::istringstream lines(log.Read());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ++seen[line];
    }
    EXPECT_EQ(count, kThreads * kLines);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i) {
            char expected[128];
            std::snprintf(expected, sizeof expected,
                          "thread %d line %d of a message long enough to be written in pieces", t,
                          i);
            EXPECT_EQ(seen[expected], 1) << expected;
        }
}

TEST(CoreThreads, NestedGroupsWriteOnceAtTheOutermostEnd) {
    LogCapture log;
    BeginLogGroup();
    LogMsg("one\n");
    BeginLogGroup();
    LogMsg("two\n");
    EndLogGroup();
    EXPECT_EQ(log.Read(), "");
    LogMsg("three\n");
    EndLogGroup();
    EXPECT_EQ(log.Read(), "one\ntwo\nthree\n");
    EndLogGroup(); // an end without a group is ignored
    LogMsg("four\n");
    EXPECT_EQ(log.Read(), "one\ntwo\nthree\nfour\n");
}

TEST(CoreThreads, CountdownFailsExactlyOneAllocationAcrossThreads) {
    for (long countdown : {1L, 2L, 50L, 399L}) {
        const long blocksBefore = LiveAllocationCount();
        SetAllocFailureCountdown(countdown);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&failures] {
                std::vector<void*> blocks;
                for (int i = 0; i < 100; ++i) {
                    void* block = ZeroAlloc(3, sizeof(float));
                    if (block == nullptr)
                        ++failures;
                    blocks.push_back(block);
                }
                for (void* block : blocks)
                    ZeroFree(block);
            });
        for (std::thread& thread : threads)
            thread.join();
        SetAllocFailureCountdown(0);
        EXPECT_EQ(failures.load(), 1) << "countdown " << countdown;
        EXPECT_EQ(LiveAllocationCount(), blocksBefore);
    }
}

} // namespace
