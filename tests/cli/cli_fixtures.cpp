#include "cli_fixtures.h"

#include "vorbix_runner.h"

std::string TinyModelText(int options, const std::string& outputScale) {
    return "P00 4\n"
           "P01 " +
           std::to_string(options) +
           " 0 0 0 0 0\n"
           "P02 0 0 0 0 0 0 0\n"
           "P03 0 0 0 0 0 0 0 0\n"
           "N1 2 2 1 1 0\n"
           "N2 1 2\n"
           "N3 0.5\n"
           "N4 3\n"
           "N5 -1\n"
           "N12 0.5 -1\n"
           "N13 0.25 -0.5\n"
           "N99\n"
           "D1 2 3 2 2 1 0 0 0\n"
           "D2 Tiny fixture for_cli tests 0\n"
           "D6 0 0 0 0.5 0 0 0 I Alpha a_unit\n"
           "D6 1 0 0 1 -1 0 0 I Beta b_unit\n"
           "D7 0 0 0 " +
           outputScale +
           " 0 0 0 O Gamma g_unit\n"
           "D8 1\n"
           "M 0.5 1.5 1.6\n"
           "M 0.5 1.5 1.8\n"
           "T 0.5 1.5 1.7\n";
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
