// Registering one worksheet function of the registration table with Excel.
#pragma once

#include "excel/xloper.h"

// Calls xlfRegister with no result and 11 arguments: the module name and the ten texts of
// `row` as temporary values. Returns Excel's code (the callbacks do not examine it).
int RegisterRow(XLOPER* moduleName, int row);
