#include "cli/result_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

PrintedResult DescribeResult(EvalStatus status, double value) {
    PrintedResult result{};
    result.isNumber = false;
    if (status == EvalStatus::CountMismatch) {
        std::strcpy(result.text, "ErrPI");
    } else if (!std::isfinite(value)) {
        std::strcpy(result.text, "#NUM!");
    } else {
        std::snprintf(result.text, sizeof result.text, "%.9g", value);
        result.isNumber = true;
    }
    return result;
}
