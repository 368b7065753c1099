/*
 * Builds model texts as lists of lines and joins them with RenderEnn, so a test can alter single
 * lines before the text is made. TinyModelText goes through TinyModelLines for that reason, and
 * WriteModel turns a finished text into a file path for the tool. The guarded memory is one
 * writable page between two inaccessible ones. Both placing methods copy into that same page, so a
 * later call can overwrite the text behind an earlier view.
 */
#include "cli_fixtures.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/enn_writer.h"
#include "tests/support/temp_files.h"

std::string TinyModelText(int options, double outputScale) {
    return RenderEnn(TinyModelLines(options, outputScale));
}

std::vector<std::string> TinyModelLines(int options, double outputScale) {
    std::vector<std::string> lines = ParamLines(4, options);
    const std::vector<std::string> rest = {
        NetHeader(2, 2, 1, 1),
        Section("N2", {1, 2}),
        Section("N3", {0.5}),
        Section("N4", {3}),
        Section("N5", {-1}),
        Section("N12", {0.5, -1}),
        Section("N13", {0.25, -0.5}),
        "N99",
        DataHeader(2, 3, 2, 2, 1),
        "D2 Tiny fixture for_cli tests 0",
        Descriptor("D6", Column(0, 0.5, 0, "I", "Alpha", "a_unit")),
        Descriptor("D6", Column(1, 1, -1, "I", "Beta", "b_unit")),
        Descriptor("D7", Column(0, outputScale, 0, "O", "Gamma", "g_unit")),
        "D8 1",
        Section("M", {0.5, 1.5, 1.6}),
        Section("M", {0.5, 1.5, 1.8}),
        Section("T", {0.5, 1.5, 1.7}),
    };
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

std::string OneInputModelText() {
    std::vector<std::string> lines = MinimalModel(1, 1, 1);
    InsertBefore(&lines, "N99", Section("N2", {1}));
    InsertBefore(&lines, "N99", Section("N4", {1}));
    return RenderEnn(lines);
}

std::string WriteModel(const std::string& text) {
    return WriteTempFile("model.enn", text);
}

const SampleRow kSampleRows[5] = {
    {{"242.4", "3.42", "4.87", "51.4"}, "46.7699127"},
    {{"190.6", "1.25", "1.5", "81.2"}, "64.2837677"},
    {{"206.4", "8.06", "0.79", "17.0"}, "48.1621132"},
    {{"187.2", "7.45", "2.7", "81.4"}, "67.8699417"},
    {{"150.0", "8.41", "3.29", "84.1"}, "41.5683594"},
};

GuardedBytes::GuardedBytes() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    // The three pages start without access and the middle one is opened afterwards, so its two
    // neighbours stay closed.
    void* region = mmap(nullptr, 3 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED ||
        mprotect(static_cast<char*>(region) + page_, page_, PROT_READ | PROT_WRITE) != 0)
        std::abort(); // no test can run without it
    region_ = static_cast<char*>(region);
}

GuardedBytes::~GuardedBytes() {
    munmap(region_, 3 * page_);
}

std::string_view GuardedBytes::CopyTo(char* at, std::string_view text) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty())
        std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
}

std::string_view GuardedBytes::AtEnd(std::string_view text) {
    // A longer text would begin inside the closed page in front.
    if (text.size() > page_)
        std::abort();
    // With pages of 4096 bytes, a text of 10 bytes fills offsets 8182 to 8191, and offset 8192 is
    // already in the closed page.
    return CopyTo(region_ + 2 * page_ - text.size(), text);
}

std::string_view GuardedBytes::AtStart(std::string_view text) {
    if (text.size() > page_)
        std::abort();
    return CopyTo(region_ + page_, text);
}
