#include "addin/registration.h"

#include "addin/reg_table.h"
#include "excel/xl_call.h"

int RegisterRow(XLOPER* moduleName, int row) {
    unsigned char* const* texts = RegTable[row];
    return XlCall(xlfRegister, nullptr, 11, moduleName, NewStrOper(texts[0]), NewStrOper(texts[1]),
                  NewStrOper(texts[2]), NewStrOper(texts[3]), NewStrOper(texts[4]),
                  NewStrOper(texts[5]), NewStrOper(texts[6]), NewStrOper(texts[7]),
                  NewStrOper(texts[8]), NewStrOper(texts[9]));
}
