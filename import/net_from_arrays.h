// A network record built from plain arrays, as a load of the ENN file that FormatEnn would
// write for it leaves it: the way to make an ENN model from weights trained elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Matrices are row by row. Scaling follows the file's convention: network input =
// (offset + x) * scale, data output = network output / scale - offset.
struct NetArrays {
    int32_t nin = 0;
    int32_t nhid = 0;
    int32_t nout = 0;
    std::vector<float> w_ih;    // nhid x nin
    std::vector<float> hidbias; // nhid
    std::vector<float> w_ho;    // nout x nhid
    std::vector<float> outbias; // nout
    // Optional parts; each one given sets its option bit (direct 0x8, quadratic 0x800, 0x1000).
    std::optional<std::vector<float>> w_io;       // nout x nin
    std::optional<std::vector<float>> hidquad;    // nhid
    std::optional<std::vector<float>> outquad;    // nout
    std::vector<float> inputScale, inputOffset;   // nin each
    std::vector<float> outputScale, outputOffset; // nout each
    // Empty lists take defaults ("in1".., "out1".., units "-"); given ones have one per column.
    std::vector<std::string> inputNames, outputNames, inputUnits, outputUnits;
    // Up to four titles; none given writes no title section, missing ones are "-".
    std::vector<std::string> titles;
    // Stored patterns in data units, row by row: ntrain x nin and ntrain x nout, likewise test.
    int32_t ntrain = 0;
    std::vector<float> trainX, trainY;
    int32_t ntest = 0;
    std::vector<float> testX, testY;
};

// Longest texts the format holds: a column's name, its unit (second name) and a title.
constexpr std::size_t kMaxColumnName = 8;
constexpr std::size_t kMaxColumnUnit = 9;
constexpr std::size_t kMaxTitle = 64;

class CNeural;

// The network (owned by the caller, released with delete), with its packed copies built for
// evaluation; or null with the reason in *error when an array has the wrong length, a count is
// negative, a value is NaN (an infinity in a weight is kept: the file holds it), a scale is 0
// or not finite, an offset is not finite, a name or title is empty, longer than the format holds
// or has a blank or control character, or memory is short. Nothing is cut or changed silently.
// Each column's range values (the descriptor's rval1, rval2) are its minimum and maximum over
// the training patterns, or without patterns the data values that scale to 0 and 1.
CNeural* NetFromArrays(const NetArrays& arrays, std::string* error);
