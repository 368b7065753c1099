// Model files for the tool's tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A network of two inputs, one hidden unit and one output (the forward pass's worked example:
// inputs 0.25 and 0.5 in network units give outputs[0] = 0.825758278 with options 0). Input
// column 0 has scale 0.5, column 1 scale 1 and offset -1, so the data values 0.5 and 1.5 are
// those network inputs; the output column has the given scale and offset 0, so with scale 0.5
// the result is 1.65151656. Direct and quadratic weights are those of the worked example too.
// Two training rows with targets 1.6 and 1.8 and one test row with
// target 1.7, all with the inputs 0.5 and 1.5.
// The file has CRLF line ends, as files exported on Windows do.
std::string TinyModelText(int options = 0, double outputScale = 0.5);
// The same model as lines, for a test that changes some of them before RenderEnn.
std::vector<std::string> TinyModelLines(int options = 0, double outputScale = 0.5);

// A network of one input and one hidden unit whose result differs for every input value, for
// rows of a single column.
std::string OneInputModelText();

// Writes a model text to a fresh temporary directory and returns the file's path.
std::string WriteModel(const std::string& text);

// The first five test rows of examples/sample.enn and the network's results for them, as
// examples/make_sample.py computes them.
struct SampleRow {
    const char* inputs[4];
    const char* result;
};
extern const SampleRow kSampleRows[5];

// Memory between two pages that may not be read: a line placed against either end makes a
// read before its start or past its end crash the test instead of passing unseen.
class GuardedBytes {
  public:
    GuardedBytes();
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    // A copy of `text` (at most a page) that ends where the readable bytes end.
    std::string_view AtEnd(std::string_view text);
    // A copy of `text` (at most a page) that starts where the readable bytes start.
    std::string_view AtStart(std::string_view text);

  private:
    // A copy of `text` (at most a page) from `at` within the readable page.
    std::string_view CopyTo(char* at, std::string_view text);

    char* region_ = nullptr; // the guard page, the readable page, the guard page
    size_t page_ = 0;
};
