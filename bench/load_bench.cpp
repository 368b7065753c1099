// Loading a large ENN file: LoadNet against reading the same file into memory and converting
// every token with fast_float, in the same run; and the memory a loaded network holds.
//   load_bench [patterns]   (default 100000 patterns of 30 columns, about 30 MB)
#include <fast_float/fast_float.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/paired_ratio.h"
#include "import/load_failure.h"
#include "import/load_net.h"
#include "model/data_mat.h"
#include "model/neural.h"

namespace {

constexpr int kInputs = 29;
constexpr int kHidden = 10;
constexpr int kColumns = kInputs + 1;

// Writes a model with the given number of training patterns; returns its size in bytes.
long WriteModel(const std::string& path, int patterns) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return -1;
    std::fprintf(file, "P00 4\r\nP01 8 0 0 0 0 0\r\nP02 0 0 0 0 0 0 0\r\nP03 0 0 0 0 0 0 0 0\r\n");
    std::fprintf(file, "N1 2 %d %d 1 0\r\nN2", kInputs, kHidden);
    for (int i = 0; i < kInputs * kHidden; ++i)
        std::fprintf(file, " %.6f", (i % 17) * 0.01 - 0.08);
    std::fprintf(file, "\r\nN3");
    for (int h = 0; h < kHidden; ++h)
        std::fprintf(file, " 0.1");
    std::fprintf(file, "\r\nN4");
    for (int h = 0; h < kHidden; ++h)
        std::fprintf(file, " 0.2");
    std::fprintf(file, "\r\nN5 0.3\r\nN99\r\nD1 2 %d %d %d 1 0 0 0\r\n", kColumns, patterns,
                 kInputs);
    std::fprintf(file, "D2 title1 title2 title3 title4 0\r\n");
    for (int i = 0; i < kInputs; ++i)
        std::fprintf(file, "D6 %d 0 0 0.05 1.5 0 0 I in%d in%d\r\n", i, i, i);
    std::fprintf(file, "D7 0 0 0 0.01 -2 0 0 O out out\r\n");
    unsigned state = 12345;
    for (int p = 0; p < patterns; ++p) {
        std::fputs("M", file);
        for (int c = 0; c < kColumns; ++c) {
            state = state * 1103515245u + 12345u;
            std::fprintf(file, " %.6f", static_cast<double>(state >> 8) / (1 << 24) * 20.0 - 10.0);
        }
        std::fputs("\r\n", file);
    }
    long size = std::ftell(file);
    std::fclose(file);
    return size;
}

// The baseline: the whole file into memory, every token converted with fast_float.
double ConvertAllTokens(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return 0.0;
    std::string bytes;
    char chunk[1 << 16];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, got);
    std::fclose(file);
    double sum = 0.0;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        while (p < end && static_cast<unsigned char>(*p) <= 32)
            ++p;
        const char* start = p;
        while (p<end&& static_cast<unsigned char>(*p)> 32)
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
    char dirTemplate[] = "/tmp/vx_load_bench_XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr)
        return 1;
    std::string path = std::string(dirTemplate) + "/big.enn";
    long size = WriteModel(path, patterns);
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
    std::remove(path.c_str());
    rmdir(dirTemplate);
    return 0;
}
