/*
 * Passes one row of the registration table to Excel's xlfRegister, through the old callback or the
 * 2007+ one. RegTexts fills a local array in argument order, and each text follows the module name
 * as a temporary value. The texts must already be counted strings, so PrepareRegTable comes first.
 */
#include "addin/registration.h"

#include "excel/xl_call.h"
#include "excel/xl_call12.h"

int RegisterFunction(XLOPER* moduleName, const RegFunction& function) {
    unsigned char* t[kRegMaxTexts];
    RegTexts(function, RegInterface::kOld, t);
    // The 11 counts the module name and ten texts; it must equal the number of values that follow,
    // because a variadic callee cannot check it.
    return XlCall(xlfRegister, nullptr, 11, moduleName, NewStrOper(t[0]), NewStrOper(t[1]),
                  NewStrOper(t[2]), NewStrOper(t[3]), NewStrOper(t[4]), NewStrOper(t[5]),
                  NewStrOper(t[6]), NewStrOper(t[7]), NewStrOper(t[8]), NewStrOper(t[9]));
}

int RegisterFunction12(XLOPER12* moduleName, const RegFunction& function) {
    unsigned char* t[kRegMaxTexts];
    // The variadic call takes a fixed count: ten texts, or twelve with three argument helps.
    const int count = RegTexts(function, RegInterface::k2007, t);
    if (count == 10) {
        return XlCall12(xlfRegister, nullptr, 11, moduleName, NewStrOper12(t[0]),
                        NewStrOper12(t[1]), NewStrOper12(t[2]), NewStrOper12(t[3]),
                        NewStrOper12(t[4]), NewStrOper12(t[5]), NewStrOper12(t[6]),
                        NewStrOper12(t[7]), NewStrOper12(t[8]), NewStrOper12(t[9]));
    }
    // A row with two helps would give 11 texts and end here, without a call to Excel.
    if (count != 12)
        return xlretInvCount;
    return XlCall12(xlfRegister, nullptr, 13, moduleName, NewStrOper12(t[0]), NewStrOper12(t[1]),
                    NewStrOper12(t[2]), NewStrOper12(t[3]), NewStrOper12(t[4]), NewStrOper12(t[5]),
                    NewStrOper12(t[6]), NewStrOper12(t[7]), NewStrOper12(t[8]), NewStrOper12(t[9]),
                    NewStrOper12(t[10]), NewStrOper12(t[11]));
}
