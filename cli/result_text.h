// How the tool prints the result of one evaluation, the way the worksheet function answers.
#pragma once

#include "model/evaluate.h"

// A result line without its line end: "%.9g" of the number, or a result text.
struct PrintedResult {
    char text[40];
    bool isNumber; // false for a result text ("ErrPI", "#NUM!", ...)
    int length;    // of text
};

// A count mismatch gives "ErrPI"; a result that is not a finite number gives "#NUM!", as the
// worksheet function answers it.
PrintedResult DescribeResult(EvalStatus status, double value);

// Texts that the tool prints in place of a number.
inline constexpr const char* kTextNotFound = "ErrNF";
inline constexpr const char* kTextValueError = "#VALUE!";
