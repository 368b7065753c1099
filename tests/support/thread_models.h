// The models that the thread tests call from several threads at once, with what each version of
// each file gives when evaluated alone on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A model name, its file's versions and what each version gives alone for each row.
struct ThreadModel {
    std::string name;
    int nin = 0;
    std::vector<std::vector<std::string>> versions;
    std::vector<std::vector<double>> rows;
    std::vector<std::vector<double>> expected; // [version][row]
};

// The seeds of one set: model k (0 to 4) draws its rows from rowSeedStep * k + rowSeedBase, and
// the weights of the set's six files from firstWeightSeed on.
struct ThreadModelSeeds {
    uint64_t firstWeightSeed = 1;
    uint64_t rowSeedStep = 1;
    uint64_t rowSeedBase = 3;
};

// Writes five models into `dir` (small 3-4-1, wide 28-20-1, twoout 12-9-2, tiled 6-40-3, and
// rewrite 4-3-1 whose second version is 4-7-1, so that its size changes too), six rows of inputs
// in -5 .. 5 each, and evaluates every version alone. The first version of each is left on disk.
std::vector<ThreadModel> MakeThreadModels(const std::string& dir, const ThreadModelSeeds& seeds);

// Writes a neighbour and moves it over the file, so that no reader sees half a file. On Windows
// the move fails while the file is open; it is tried again.
void ReplaceModelFile(const std::string& path, const std::vector<std::string>& lines);
