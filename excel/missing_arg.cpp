#include "excel/missing_arg.h"

namespace {

XLOPER missingArg = {{0.0}, xltypeMissing};

} // namespace

XLOPER* MissingArg() {
    // Rewritten each time, in case a callee wrote into it.
    missingArg.xltype = xltypeMissing;
    return &missingArg;
}
