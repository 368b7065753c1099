// Loading a large ENN file: LoadNet against reading the same file into memory and converting
// every token with fast_float, in the same run; and the memory a loaded network holds.
//   load_bench [patterns]   (default 100000 patterns of 30 columns, about 30 MB)
#include <fast_float/fast_float.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/paired_ratio.h"
#include "import/load_failure.h"
#include "import/load_net.h"
#include "model/data_mat.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/random.h"
#include "tests/support/temp_files.h"

namespace {

constexpr int kInputs = 29;
constexpr int kHidden = 10;
constexpr int kColumns = kInputs + 1;

// Rows written at a time: the writer holds little memory when the load's is measured.
constexpr int kRowsPerWrite = 100;

// Writes a model with the given number of training patterns; returns its size in bytes.
long WriteModel(const std::string& path, int patterns) {
    std::vector<std::string> lines = ParamLines(4, 8);
    lines.push_back(NetHeader(2, kInputs, kHidden, 1));
    std::vector<double> weights;
    for (int i = 0; i < kInputs * kHidden; ++i)
        weights.push_back((i % 17) * 0.01 - 0.08);
    lines.push_back(FixedSection("N2", weights, 6));
    lines.push_back(Section("N3", std::vector<double>(kHidden, 0.1)));
    lines.push_back(Section("N4", std::vector<double>(kHidden, 0.2)));
    lines.push_back(Section("N5", {0.3}));
    lines.push_back("N99");
    lines.push_back(DataHeader(2, kColumns, patterns, kInputs, 1));
    lines.push_back("D2 title1 title2 title3 title4 0");
    for (int i = 0; i < kInputs; ++i) {
        const std::string name = "in" + std::to_string(i);
        lines.push_back(Descriptor("D6", Column(i, 0.05, 1.5, "I", name, name)));
    }
    lines.push_back(Descriptor("D7", Column(0, 0.01, -2, "O", "out", "out")));
    if (!WriteFile(path, RenderEnn(lines)))
        return -1;
    Lcg64 random = {12345};
    std::vector<double> row(kColumns);
    for (int first = 0; first < patterns; first += kRowsPerWrite) {
        lines.clear();
        for (int p = first; p < std::min(patterns, first + kRowsPerWrite); ++p) {
            for (double& value : row)
                value = random.Unit() * 20.0 - 10.0;
            lines.push_back(FixedSection("M", row, 6));
        }
        if (!AppendFile(path, RenderEnn(lines)))
            return -1;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long>(size);
}

// The baseline: the whole file into memory, every token converted with fast_float.
double ConvertAllTokens(const std::string& path) {
    const std::string bytes = ReadFile(path);
    double sum = 0.0;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        while (p < end && static_cast<unsigned char>(*p) <= 32)
            ++p;
        const char* start = p;
        while (p < end && (static_cast<unsigned char>(*p) > 32))
            ++p;
        double value = 0.0;
        if (p > start)
            fast_float::from_chars(start, p, value);
        sum += value;
    }
    return sum;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long ResidentKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::atol(line + 6);
    std::fclose(status);
    return kib;
}

// Float32 size of the network's and data matrix's arrays.
double ArrayBytes(const CNeural* net) {
    const CDataMat* dm = net->datamat;
    double floats = net->nin + 2.0 * net->nhid + 2.0 * net->nout + double(net->nhid) * net->nin +
                    double(net->nout) * net->nhid + double(net->nout) * net->nin +
                    double(dm->nin + dm->nout) * (dm->npat + dm->ntest);
    double descriptors = double(dm->nvars + dm->nin + dm->nout) * sizeof(ColumnDesc);
    return floats * sizeof(float) + descriptors;
}

} // namespace

int main(int argc, char** argv) {
    int patterns = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string path = MakeTempDir("load_bench") + "big.enn";
    long size = WriteModel(path, patterns);
    if (size < 0) {
        std::printf("cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("file: %d patterns x %d columns, %.1f MB\n", patterns, kColumns, size / 1e6);

    // Memory first, in a fresh process state: resident growth of one load against its arrays.
    long before = ResidentKiB();
    CNeural* net = LoadNet(path.c_str());
    long after = ResidentKiB();
    if (net == nullptr) {
        std::printf("load failed: %s\n", LoadFailureReason());
        return 1;
    }
    double arrays = ArrayBytes(net);
    double held = (after - before) * 1024.0;
    std::printf("memory: arrays %.1f MB, resident growth %.1f MB, ratio %.2f (target <= 1.5)\n",
                arrays / 1e6, held / 1e6, held / arrays);
    delete net;

    // The best runs, and the ratio over rounds of one load and one baseline each (see
    // paired_ratio.h).
    double bestLoad = 1e9;
    double bestBaseline = 1e9;
    double checksum = 0.0;
    bool failed = false;
    auto load = [&](int) {
        const auto start = std::chrono::steady_clock::now();
        CNeural* loaded = LoadNet(path.c_str());
        bestLoad = std::min(bestLoad, Seconds(start));
        if (loaded == nullptr) {
            failed = true;
            return;
        }
        checksum += loaded->datamat->trainIn[0][0];
        delete loaded;
    };
    auto baseline = [&](int) {
        const auto start = std::chrono::steady_clock::now();
        checksum += ConvertAllTokens(path);
        bestBaseline = std::min(bestBaseline, Seconds(start));
    };
    const double ratio = MedianPairedRatio(9, load, baseline);
    if (failed)
        return 1;
    std::printf("time: LoadNet %.3f s, read + fast_float baseline %.3f s (best runs), ratio %.2f "
                "(median over rounds; target <= 1.4)  [checksum %g]\n",
                bestLoad, bestBaseline, ratio, checksum);
    return 0;
}
