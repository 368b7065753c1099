// A CSV scorer built on FANN, for scripts/compare-scorers.sh: reads rows of numbers (a first
// line without a leading digit is a header), runs fann_run on each and prints one "%.9g" line
// per row, as `vorbix score` does. The network has the shape asked for and random weights (the
// figures compare speed, not results); the fields are read with strtod. Prints rows per second
// on stderr.
//
//   fann_scorer NIN NHID ROWS.csv > results
#include <floatfann.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fann_scorer NIN NHID ROWS.csv\n");
        return 2;
    }
    const int nin = std::atoi(argv[1]);
    const int nhid = std::atoi(argv[2]);
    std::FILE* in = std::fopen(argv[3], "rb");
    if (nin < 1 || nhid < 1 || in == nullptr) {
        std::fprintf(stderr, "fann_scorer: bad counts or cannot open %s\n", argv[3]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    struct fann* ann = fann_create_standard(3, nin, nhid, 1);
    fann_set_activation_function_hidden(ann, FANN_SIGMOID);
    fann_set_activation_function_output(ann, FANN_SIGMOID);
    fann_randomize_weights(ann, -1.0f, 1.0f);

    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    std::vector<fann_type> inputs(static_cast<size_t>(nin));
    std::vector<char> line(1 << 20);
    long long rows = 0;
    bool first = true;
    while (std::fgets(line.data(), static_cast<int>(line.size()), in) != nullptr) {
        const char* p = line.data();
        if (first && !(*p == '-' || *p == '.' || (*p >= '0' && *p <= '9'))) {
            first = false;
            continue; // header
        }
        first = false;
        int count = 0;
        char* end = nullptr;
        for (; count < nin; ++count) {
            inputs[static_cast<size_t>(count)] = std::strtof(p, &end);
            if (end == p)
                break;
            p = *end == ',' ? end + 1 : end;
        }
        if (count < nin)
            continue; // not a row of the network's width
        std::printf("%.9g\n", static_cast<double>(fann_run(ann, inputs.data())[0]));
        ++rows;
    }
    std::fflush(stdout);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "fann_scorer: %lld rows in %.3f s: %.0f rows/s\n", rows, seconds,
                 rows / seconds);
    fann_destroy(ann);
    std::fclose(in);
    return 0;
}
