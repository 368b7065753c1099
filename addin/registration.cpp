#include "addin/registration.h"

#include "addin/reg_table.h"
#include "excel/xl_call.h"
#include "excel/xl_call12.h"

int RegisterRow(XLOPER* moduleName, int row) {
    unsigned char* const* texts = RegTable[row];
    return XlCall(xlfRegister, nullptr, 11, moduleName, NewStrOper(texts[0]), NewStrOper(texts[1]),
                  NewStrOper(texts[2]), NewStrOper(texts[3]), NewStrOper(texts[4]),
                  NewStrOper(texts[5]), NewStrOper(texts[6]), NewStrOper(texts[7]),
                  NewStrOper(texts[8]), NewStrOper(texts[9]));
}

int RegisterRow12(XLOPER12* moduleName, int row) {
    unsigned char* const* texts = RegTable[row];
    unsigned char* const* texts12 = RegTable12[row];
    return XlCall12(xlfRegister, nullptr, 11, moduleName, NewStrOper12(texts12[0]),
                    NewStrOper12(texts12[1]), NewStrOper12(texts[2]), NewStrOper12(texts[3]),
                    NewStrOper12(texts[4]), NewStrOper12(texts[5]), NewStrOper12(texts[6]),
                    NewStrOper12(texts[7]), NewStrOper12(texts[8]), NewStrOper12(texts[9]));
}

int RegisterRow12Only(XLOPER12* moduleName, int row) {
    unsigned char* const* texts = RegTable12Only[row];
    return XlCall12(xlfRegister, nullptr, 13, moduleName, NewStrOper12(texts[0]),
                    NewStrOper12(texts[1]), NewStrOper12(texts[2]), NewStrOper12(texts[3]),
                    NewStrOper12(texts[4]), NewStrOper12(texts[5]), NewStrOper12(texts[6]),
                    NewStrOper12(texts[7]), NewStrOper12(texts[8]), NewStrOper12(texts[9]),
                    NewStrOper12(texts[10]), NewStrOper12(texts[11]));
}
