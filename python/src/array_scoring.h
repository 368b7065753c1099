// Scoring the rows of a C-ordered array of numbers (float64 or float32) through the row-block
// driver (ScoreRows), with exactly what Vorbix gives for each row: NaN and infinite values,
// which no worksheet cell holds, count as text cells (#VALUE!). Works only in its own memory
// and the caller's arrays, so calls on several threads can share one network.
#pragma once

#include <cstdint>

class CNeural;

// A row's status code per result cell: a number, "ErrPI", or an error value's number.
constexpr int32_t kStatusNumber = 0;
constexpr int32_t kStatusCountMismatch = -1;

enum class ArrayScoreOutcome { Done, OutOfMemory };

// Scores `rows` rows of `columns` values at `values` (row r at values + r * columns) into
// results (rows x width doubles, NaN where the row has no number) and, when not null, codes
// (rows x width status codes). width is 1, or the network's output count with allOutputs.
template <class Value>
ArrayScoreOutcome ScoreArray(CNeural* net, const Value* values, int64_t rows, int64_t columns,
                             bool allOutputs, double* results, int32_t* codes);

// The text a status code shows: "" for a number, "ErrPI", "#VALUE!", "#NUM!", ...
const char* StatusText(int32_t code);
