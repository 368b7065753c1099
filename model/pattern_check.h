// How well a network reproduces the patterns stored with it: per pattern set and output, the
// root-mean-square and the largest absolute error in network units, and the share of the
// targets' variance that the outputs explain (R squared, the same in any units): the figures of
// `vorbix check`, which the Python module returns too.
#pragma once

#include <vector>

class CNeural;

// The two stored pattern sets.
enum class PatternSetKind { Training, Test };

// One stored pattern set: one row per column, one column per pattern, in network units. The
// file declares `declared` patterns (0 for a negative count: no set) and holds the first `count`
// of them; the rest are zero.
struct PatternSet {
    const char* name; // "training" or "test"
    float** in;
    float** out;
    int count;
    int declared;
};

struct OutputError {
    double sumOfSquares = 0.0;  // of the errors
    double largest = 0.0;       // absolute error
    double targetSquares = 0.0; // of the targets' deviations from their mean
};

// 1 - sumOfSquares / targetSquares; NaN when the targets do not vary.
double RSquared(const OutputError& error);

// The figures of one set and output, in network units and in the output column's data units.
struct OutputFigures {
    double rmse;
    double largest;
    double rmseData;
    double largestData;
    double r2; // NaN when the targets do not vary
};

// The figures of output `o` from its OutputError over a present set.
OutputFigures FiguresOf(const CNeural& net, const PatternSet& set, const OutputError& error, int o);

// Whether the data matrix describes the network's inputs and outputs, so that its patterns can
// be checked.
bool CanCheckPatterns(const CNeural& net);

// The set of that kind (CanCheckPatterns must hold).
PatternSet PatternSetOf(const CNeural& net, PatternSetKind kind);

// Whether the set holds patterns to check.
bool SetIsPresent(const CNeural& net, const PatternSet& set);

// Every pattern the set holds through the forward pass on the network's own vectors (so one
// caller at a time per network); one OutputError per output.
void CheckSet(CNeural* net, const PatternSet& set, std::vector<OutputError>* errors);
