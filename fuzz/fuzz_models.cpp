/*
 * Builds a directory of intact and deliberately damaged model files on first request, then hands
 * out that same directory and a fixed list of names to pick from for the rest of the process.
 */
#include "fuzz/fuzz_models.h"

#include <cstdlib>

#include "tests/support/enn_writer.h"
#include "tests/support/temp_files.h"

namespace {

void Write(const std::string& dir, const std::string& name, const std::string& bytes) {
    // Joined without a separator, so dir must already end in "/".
    WriteFile(dir + name + ".enn", bytes);
}

std::string MakeDirectory() {
    const std::string dir = MakeMemoryTempDir("fuzz_models");
    const std::string sample = ReadFile(VORBIX_SAMPLE_ENN);
    if (sample.empty())
        std::abort(); // VORBIX_SAMPLE_ENN is missing: the fuzzer would test nothing
    // Must stay an intact copy: kHealthyModel names it for the normal call.
    Write(dir, "sample", sample);
    Write(dir, "half", sample.substr(0, sample.size() / 2));
    Write(dir, "tiny", RenderEnn(MinimalModel(1, 1, 1)));
    Write(dir, "three", RenderEnn(MinimalModel(3, 2, 2), LineEnd::kLf, false));
    Write(dir, "wide", RenderEnn(MinimalModel(28, 3, 1)));
    std::vector<std::string> zeroScale = MinimalModel(2, 1, 1);
    ReplaceLine(&zeroScale, "D7", Descriptor("D7", Column(0, 0.0, 0.0, "O")));
    Write(dir, "zeroscl", RenderEnn(zeroScale));
    std::vector<std::string> undescribed = MinimalModel(3, 1, 1);
    RemoveLines(&undescribed, "D6");
    Write(dir, "nodesc", RenderEnn(undescribed));
    // Token reading stops at the 0x1A byte, so the word after it yields no token.
    Write(dir, "garbage", std::string("P00 4\nN1 2 -5 99999999 3\n\x1a trailing", 32));
    Write(dir, "empty", "");
    return dir;
}

} // namespace

const std::string& FuzzModelDirectory() {
    static const std::string dir = MakeDirectory();
    return dir;
}

const std::vector<std::string>& FuzzModelNames() {
    // The first nine entries repeat the names written above and must be kept in step by hand.
    // FuzzText picks by index, so inserting or reordering entries changes what a saved input
    // means.
    static const std::vector<std::string> names = {
        "sample", "half", "tiny", "three", "wide",  "zeroscl", "nodesc",  "garbage",
        "empty",  "none", "",     "con",   "a/nul", "SAMPLE",  "sam ple", "sample.x"};
    return names;
}
