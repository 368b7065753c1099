// Builds ENN model files for tests, benchmarks and fuzzers from lines of tokens, so that a test
// reads like its case: start from a small valid model, add, drop or change lines, and write it
// with the line ends the case needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CNeural;

enum class LineEnd { kLf, kCrLf, kCr };

// One descriptor line (sections D3, D6, D7).
struct EnnColumn {
    int index = 0;
    double scale = 1.0;
    double offset = 0.0;
    std::string code = "I";
    std::string name1 = "name1";
    std::string name2 = "name2";
    int ival1 = 0;
    int ival2 = 0;
    double rval1 = 0.0;
    double rval2 = 0.0;
};

// "P00 version", "P01 options 0 0 0 0 0", "P02 ..." and "P03 ..." with zero values.
std::vector<std::string> ParamLines(int version = 4, int options = 0);

// A descriptor of column `index` with this scaling; the rest as EnnColumn's defaults.
EnnColumn Column(int index, double scale, double offset, const std::string& code = "I",
                 const std::string& name1 = "name1", const std::string& name2 = "name2");

// A tag followed by its values, each printed so that it reads back as the same float.
std::string Section(const std::string& tag, const std::vector<double>& values);
// A tag followed by its values in fixed-point notation with `decimals` digits after the point,
// as files written by other programs often have them.
std::string FixedSection(const std::string& tag, const std::vector<double>& values, int decimals);

// A descriptor line under tag ("D3", "D6" or "D7").
std::string Descriptor(const std::string& tag, const EnnColumn& column);

// "N1 state nin nhid nout 0".
std::string NetHeader(int state, int nin, int nhid, int nout);

// "D1 state nvars npat nin nout 0 0 0".
std::string DataHeader(int state, int nvars, int npat, int nin, int nout);

// A valid model with all weights zero: the parameter block; N1 with flag value 2 (the network
// owns its data matrix) and the given counts; N99; D1 with flag value 2, nin + nout variables
// and no patterns; a D6 line (scale 1, offset 0) for every input and a D7 line for every output.
std::vector<std::string> MinimalModel(int nin, int nhid, int nout);

// MinimalModel with every weight and bias of the N2 to N5 sections drawn from the seed (in
// -2 .. 2), so that models of different seeds give different outputs.
std::vector<std::string> SeededModel(int nin, int nhid, int nout, uint64_t seed);

// A model with a line in every kind of block: options 0x1808 (direct and output-quadratic
// weights, two further flags), a 2-2-2 network with N2, N6 and N13, a data matrix with titles,
// D3, D4, a D6 and a D7 line per column, D8, two training rows and one test row.
std::vector<std::string> EveryBlockModel();

// Inserts line before the first line that starts with prefix (at the end when none does).
void InsertBefore(std::vector<std::string>* lines, const std::string& prefix,
                  const std::string& line);
// Replaces the first line that starts with prefix.
void ReplaceLine(std::vector<std::string>* lines, const std::string& prefix,
                 const std::string& line);
// Removes every line that starts with prefix.
void RemoveLines(std::vector<std::string>* lines, const std::string& prefix);

// The file's bytes: lines joined by the line end, with or without one after the last line.
std::string RenderEnn(const std::vector<std::string>& lines, LineEnd lineEnd = LineEnd::kCrLf,
                      bool finalLineEnd = true);

// Writes RenderEnn's bytes to dir + name and returns the path.
std::string WriteEnn(const std::string& dir, const std::string& name,
                     const std::vector<std::string>& lines, LineEnd lineEnd = LineEnd::kCrLf,
                     bool finalLineEnd = true);

// One LoadNet of a file written from lines, with the trace log it wrote.
struct EnnLoad {
    CNeural* net = nullptr; // owned by the caller
    std::string log;
    std::string reason; // LoadFailureReason() right after the load
};
EnnLoad LoadEnn(const std::vector<std::string>& lines, LineEnd lineEnd = LineEnd::kCrLf,
                bool finalLineEnd = true);

// The destructor's lines for a network with these counts and N1 flag value; dmState is the
// data matrix's istate when the network owns one, or -1.
std::string DestroyLines(int nin, int nhid, int nout, int netState, int dmState);
