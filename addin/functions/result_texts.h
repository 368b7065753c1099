// The short result texts of the worksheet functions: constant counted strings (length 5) that
// Excel reads from the add-in's memory and never frees, in the form of each interface.
#pragma once

#include "excel/xloper.h"
#include "excel/xloper12.h"

extern const unsigned char kErrPE[]; // the model name is not a text
extern const unsigned char kErrBN[]; // the model name is not valid
extern const unsigned char kErrNF[]; // the network cannot be loaded
extern const unsigned char kErrPI[]; // the count of input numbers differs from the network's
extern const unsigned char kEmptyText[];

// The same text as a counted wide string, for the 2007+ interface (one of the texts above only).
const XCHAR* WideResultText(const unsigned char* text);

// Makes `result` a text value over one of the texts above.
void SetTextResult(XLOPER* result, const unsigned char* text);
// Makes `result` an Excel error value.
void SetErrorResult(XLOPER* result, int errorCode);
// Makes `result` a number, or #NUM! when the value is NaN or infinite, which Excel cannot show.
void SetNumberResult(XLOPER* result, double value);
