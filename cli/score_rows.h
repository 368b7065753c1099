// The heart of `vorbix score`: one output row for every row of a CSV-like stream.
#pragma once

#include <cstdio>

#include "cli/score_options.h"

class CNeural;
struct ProgressBar;

struct ScoreTally {
    long long rows = 0;            // output rows written, blank ones included
    long long numbers = 0;         // rows whose results are all numbers
    long long resultTexts = 0;     // rows that gave "ErrPI" or "#NUM!"
    long long malformed = 0;       // rows with a field that is not a number ("#VALUE!")
    long long countMismatches = 0; // of resultTexts: "ErrPI"
    long long notFinite = 0;       // of resultTexts: "#NUM!"
    long long blank = 0;           // blank lines, each given an empty output row
    long long outOfRange = 0;      // rows with an input outside its training range
    bool columnsRefused = false;   // the columns could not be matched: nothing was scored
    bool notText = false;          // the input was refused before its first row (UTF-16 text)
    bool readError = false;
    bool writeError = false;
};

// Reads `in` record by record and writes, for every row, what `vorbix eval` prints for that
// row's numbers (or, as `options` ask, the kept columns, every output, the in_range field, as
// csv, tsv or JSON lines). Lines end with LF, CR LF or CR; a UTF-8 byte-order mark at the start
// is skipped, and UTF-16 text is refused with a message on `err` that calls the input `inName`.
// A first line without any number is a header; its names pick the input columns when they name
// every input. A blank line gives an empty output row. A row that gives no number gets a result
// text and a reason on `err` (at most 10 of each kind, then a count). `bar` may be null. Memory
// stays the same whatever the number of rows.
ScoreTally ScoreRows(CNeural* net, std::FILE* in, const char* inName, std::FILE* out,
                     std::FILE* err, ProgressBar* bar, const ScoreOptions& options = {});

// Exit status of the command for a tally: 0 when every row gave a number, 2 when the columns
// could not be matched, otherwise 1.
int ScoreExitStatus(const ScoreTally& tally);
