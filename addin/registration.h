// Registering one worksheet function of the registration table with Excel.
#pragma once

#include "excel/xloper.h"
#include "excel/xloper12.h"

// Calls xlfRegister with no result and 11 arguments: the module name and the ten texts of
// `row` as temporary values. Returns Excel's code (the callbacks do not examine it).
int RegisterRow(XLOPER* moduleName, int row);

// The same through Excel12v: the module name, the row's 2007+ procedure and type text, then the
// row's other eight texts, as wide temporary values of the calling thread.
int RegisterRow12(XLOPER12* moduleName, int row);

// A row of RegTable12Only through Excel12v: the module name and the row's twelve texts.
int RegisterRow12Only(XLOPER12* moduleName, int row);
