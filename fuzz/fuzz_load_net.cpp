// Arbitrary bytes as an ENN model file through LoadNet. A file that loads must hold no more than
// the load budget, everything counted; it is evaluated on a few input vectors (with the right
// and a wrong count), written again as ENN text and destroyed; nothing may crash or leak. What
// the writer writes must load, and the loaded copy must write the same text.
//
// An input that starts with the byte 0x01 (a separator, so never part of a real file's tokens)
// carries an allocation failure: the next byte says which allocation of the load fails, and the
// rest is the file. That drives every clean-up path of the import.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/enn_writer.h"
#include "import/load_budget.h"
#include "import/load_net.h"
#include "model/evaluate.h"
#include "model/memory.h"
#include "model/neural.h"
#include "tests/support/temp_files.h"

namespace {

void EvaluateAFewVectors(CNeural* net) {
    const int nin = net->nin;
    if (nin < 0 || nin > 100000)
        return; // the import bounds the counts; a load never hands out such a network
    std::vector<double> values(static_cast<std::size_t>(nin) + 1);
    const double patterns[] = {0.0, 1.0, -1.5, 1e30, -1e-30, 3.5e38, 7.0};
    for (double base : patterns) {
        for (int i = 0; i <= nin; ++i)
            values[static_cast<std::size_t>(i)] = base * (i % 3 == 1 ? -1.0 : 1.0) + i;
        double result = 0;
        if (EvaluateNumbers(net, values.data(), nin, &result) != EvalStatus::Ok)
            __builtin_trap(); // the right count must compute
        // One value too many and one too few: a count mismatch, nothing read or written beyond.
        if (EvaluateNumbers(net, values.data(), nin + 1, &result) != EvalStatus::CountMismatch)
            __builtin_trap();
        if (nin > 0 &&
            EvaluateNumbers(net, values.data(), nin - 1, &result) != EvalStatus::CountMismatch)
            __builtin_trap();
    }
}

// The writer on a loaded network: it may refuse (with a reason), never crash; what it writes
// loads back, and writes again to the same text.
void WriteAndReload(const CNeural& net) {
    static const std::string path = MakeMemoryTempDir("fuzz_written") + "written.enn";
    std::string text, error;
    if (!FormatEnn(net, &text, &error))
        return;
    if (!WriteFile(path, text))
        return;
    CNeural* again = LoadNet(path.c_str());
    if (again == nullptr)
        __builtin_trap();
    std::string second;
    if (!FormatEnn(*again, &second, &error) || second != text)
        __builtin_trap();
    delete again;
}

} // namespace

// A load may take 16 MiB here instead of 256: under AddressSanitizer a file that declares
// hundreds of megabytes of arrays takes a second to load, and the budget's checks are the same
// at any size.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetLoadBudget(int64_t{16} << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    long failAt = 0;
    if (size >= 2 && data[0] == 0x01) {
        failAt = 1 + data[1];
        data += 2;
        size -= 2;
    }
    // Memory-backed when possible: the file is rewritten millions of times.
    static const std::string path = MakeMemoryTempDir("fuzz") + "model.enn";
    if (!WriteFile(path, data, size))
        return 0;

    const long liveBefore = LiveAllocationCount();
    const int64_t bytesBefore = LiveAllocationBytes();
    SetAllocFailureCountdown(failAt);
    CNeural* net = LoadNet(path.c_str());
    SetAllocFailureCountdown(0);
    if (net != nullptr) {
        // Everything the network holds, its copies for evaluation included, each block with
        // the overhead the budget counts for it.
        const int64_t held = LiveAllocationBytes() - bytesBefore +
                             (LiveAllocationCount() - liveBefore) * kBlockOverheadBytes;
        if (held > LoadBudget())
            __builtin_trap();
        EvaluateAFewVectors(net);
        if (failAt == 0)
            WriteAndReload(*net);
        delete net;
    }
    // Whatever happened, the load left no block of the model's heap behind.
    if (LiveAllocationCount() != liveBefore)
        __builtin_trap();
    return 0;
}
