// Excel never passes a null argument pointer, but a caller that is not Excel might: such an
// argument is read as one left out.
#pragma once

#include "excel/xloper.h"

// A shared value of type xltypeMissing.
XLOPER* MissingArg();

// `arg` itself, or the shared missing value when `arg` is null. Inline: every argument of every
// call passes through here.
inline XLOPER* OrMissing(XLOPER* arg) {
    return arg != nullptr ? arg : MissingArg();
}
