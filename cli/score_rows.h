// The heart of `vorbix score`: one result line for every row of a CSV-like stream.
#pragma once

#include <cstdio>

class CNeural;
struct ProgressBar;

struct ScoreTally {
    long long rows = 0;        // result lines written
    long long numbers = 0;     // rows that gave a number
    long long resultTexts = 0; // rows that gave "ErrPI" or "#NUM!"
    long long malformed = 0;   // rows with a field that is not a number ("#VALUE!")
    bool notText = false;      // the input was refused before its first row (UTF-16 text)
    bool readError = false;
    bool writeError = false;
};

// Reads `in` line by line and writes, for every row, what `vorbix eval` prints for that row's
// numbers. Lines end with LF, CR LF or CR; a UTF-8 byte-order mark at the start is skipped, and
// UTF-16 text is refused with a message on `err` that calls the input `inName`. A first line
// without any number is a header and is skipped; blank lines are skipped. A row with a field
// that is not a number gives "#VALUE!" and a message with the line number on `err`. `bar` may
// be null. Memory stays the same whatever the number of rows.
ScoreTally ScoreRows(CNeural* net, std::FILE* in, const char* inName, std::FILE* out,
                     std::FILE* err, ProgressBar* bar);

// Exit status of the command for a tally: 0 when every row gave a number, otherwise 1.
int ScoreExitStatus(const ScoreTally& tally);
