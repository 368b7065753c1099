// Excel never passes a null argument pointer, but a caller that is not Excel might: such an
// argument is read as one left out.
#pragma once

#include "excel/xloper.h"

// `arg` itself, or a shared value of type xltypeMissing when `arg` is null.
XLOPER* OrMissing(XLOPER* arg);
