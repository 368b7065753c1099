// The short result texts of the worksheet functions: constant counted strings (length byte
// 5) that Excel reads from the add-in's memory and never frees.
#pragma once

#include "excel/xloper.h"

extern const unsigned char kErrPE[]; // the model name is not a text
extern const unsigned char kErrBN[]; // the model name is not valid
extern const unsigned char kErrNF[]; // the network cannot be loaded
extern const unsigned char kErrPI[]; // the count of input numbers differs from the network's
extern const unsigned char kEmptyText[];

// Makes `result` a text value over one of the texts above.
void SetTextResult(XLOPER* result, const unsigned char* text);
// Makes `result` an Excel error value.
void SetErrorResult(XLOPER* result, int errorCode);
// Makes `result` a number, or #NUM! when the value is NaN or infinite, which Excel cannot show.
void SetNumberResult(XLOPER* result, double value);
