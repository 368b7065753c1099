/*
 * Prepares model files together with reference outputs, and swaps a model file while others may be
 * reading it. Each version is written, loaded and evaluated here on the calling thread, so the
 * expected values are complete before the caller starts its threads.
 */
#include "tests/support/thread_models.h"

#include <cmath>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

#include "import/load_net.h"
#include "model/evaluate.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/random.h"
#include "tests/support/temp_files.h"

namespace {

constexpr int kRows = 6;

std::vector<std::vector<double>> Rows(int nin, uint64_t seed) {
    Lcg64 random{seed};
    std::vector<std::vector<double>> rows;
    for (int r = 0; r < kRows; ++r) {
        std::vector<double> row;
        // Maps the fraction to -5 up to but not including 5: 0.25 becomes -2.5.
        for (int i = 0; i < nin; ++i)
            row.push_back(random.Unit() * 10.0 - 5.0);
        rows.push_back(row);
    }
    return rows;
}

} // namespace

std::vector<ThreadModel> MakeThreadModels(const std::string& dir, const ThreadModelSeeds& seeds) {
    std::vector<ThreadModel> models;
    auto add = [&](const std::string& name, int nin, std::vector<std::vector<std::string>> v) {
        ThreadModel m;
        m.name = name;
        m.nin = nin;
        m.versions = std::move(v);
        // The model is appended only at the end of the lambda, so size() is still its own index:
        // with step 31 and base 7, the third model draws from seed 69.
        m.rows = Rows(nin, seeds.rowSeedStep * models.size() + seeds.rowSeedBase);
        for (const std::vector<std::string>& lines : m.versions) {
            const std::string path = WriteEnn(dir, name + ".enn", lines);
            CNeural* net = LoadNet(path.c_str());
            std::vector<double> outputs;
            for (const std::vector<double>& row : m.rows) {
                // Stays NAN for a network that did not load, so the row keeps its place in the
                // list.
                double result = NAN;
                if (net != nullptr)
                    EvaluateNumbers(net, row.data(), nin, &result);
                outputs.push_back(result);
            }
            delete net;
            m.expected.push_back(outputs);
        }
        // The loop left the last version on disk; this puts the first one back.
        WriteEnn(dir, name + ".enn", m.versions[0]);
        models.push_back(m);
    };
    const uint64_t s = seeds.firstWeightSeed;
    add("small", 3, {SeededModel(3, 4, 1, s)});
    add("wide", 28, {SeededModel(28, 20, 1, s + 1)});
    add("twoout", 12, {SeededModel(12, 9, 2, s + 2)});
    add("tiled", 6, {SeededModel(6, 40, 3, s + 3)});
    add("rewrite", 4, {SeededModel(4, 3, 1, s + 4), SeededModel(4, 7, 1, s + 5)});
    return models;
}

void ReplaceModelFile(const std::string& path, const std::vector<std::string>& lines) {
    // The neighbour shares the target's directory, so the move stays within one file system, where
    // rename replaces the old file in one step.
    const std::string part = path + ".part";
    WriteFile(part, RenderEnn(lines));
#ifdef _WIN32
    while (!MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        Sleep(1);
#else
    std::rename(part.c_str(), path.c_str());
#endif
}
