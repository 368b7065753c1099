#include "cli/result_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

PrintedResult DescribeResult(EvalStatus status, double value) {
    PrintedResult result{};
    result.isNumber = false;
    if (status == EvalStatus::CountMismatch) {
        std::strcpy(result.text, "ErrPI");
        result.length = 5;
    } else if (!std::isfinite(value)) {
        std::strcpy(result.text, "#NUM!");
        result.length = 5;
    } else {
        // The same text as printf's "%.9g" (both are defined by it), several times faster.
        auto written = std::to_chars(result.text, result.text + sizeof result.text - 1, value,
                                     std::chars_format::general, 9);
        *written.ptr = '\0';
        result.length = static_cast<int>(written.ptr - result.text);
        result.isNumber = true;
    }
    return result;
}
