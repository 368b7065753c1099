// Registering one worksheet function of the registration table with Excel.
#pragma once

#include "addin/reg_table.h"
#include "excel/xloper.h"
#include "excel/xloper12.h"

// Calls xlfRegister with no result: the module name and the function's ten texts for the old
// interface (RegTexts) as temporary values. Returns Excel's code (the callbacks do not examine it).
int RegisterFunction(XLOPER* moduleName, const RegFunction& function);

// The same through Excel12v with the function's texts for the 2007+ interface, as wide temporary
// values of the calling thread.
int RegisterFunction12(XLOPER12* moduleName, const RegFunction& function);
