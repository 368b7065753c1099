#include "addin/reg_table.h"
#include "excel/counted_string.h"

namespace {

// The leading blank of each text is its placeholder byte.
unsigned char vorbixName[] = " Vorbix";
unsigned char vorbixSetName[] = " VorbixSet";
unsigned char vorbixmName[] = " Vorbixm";

unsigned char vorbixTypes[] = " RRRRRRRRRRRRRRRRRRRRRRRRRRRRRR";
unsigned char vorbixSetTypes[] = " RRRRR";
unsigned char vorbixmTypes[] = " RRRR";

unsigned char vorbix12Name[] = " Vorbix12";
unsigned char vorbixSet12Name[] = " VorbixSet12";
unsigned char vorbixm12Name[] = " Vorbixm12";

unsigned char vorbix12Types[] = " UUUUUUUUUUUUUUUUUUUUUUUUUUUUUU$";
unsigned char vorbixSet12Types[] = " UUUUU";
unsigned char vorbixm12Types[] = " UUUU$";

unsigned char vorbixArguments[] = " ModelName,input1,input2,...";
unsigned char traceArguments[] = " TRACE,...";

unsigned char macroType[] = " 1";
unsigned char emptyText[] = " ";

unsigned char vorbixCategory[] = " VORBIX32 Neural Network Add-In";
unsigned char smallCategory[] = " Neural Network";

unsigned char vorbixHelp[] = " Exceutes QUIBRAN neural network";
unsigned char vorbixSetHelp[] = " Sets internal VORBIX flags";
unsigned char vorbixmHelp[] = " retrieves neural outputs";

unsigned char vorbixArgumentHelp[] =
    " ModelName,input1,input2,... ENN file + upto 28 neural inputs .";
unsigned char traceArgumentHelp[] = " Trace,... 1=on,0=off.";

} // namespace

unsigned char* const RegTable[kRegRows][kRegColumns] = {
    {vorbixName, vorbixTypes, vorbixName, vorbixArguments, macroType, vorbixCategory, emptyText,
     emptyText, vorbixHelp, vorbixArgumentHelp},
    {vorbixSetName, vorbixSetTypes, vorbixSetName, traceArguments, macroType, smallCategory,
     emptyText, emptyText, vorbixSetHelp, traceArgumentHelp},
    {vorbixmName, vorbixmTypes, vorbixmName, traceArguments, macroType, smallCategory, emptyText,
     emptyText, vorbixmHelp, traceArgumentHelp},
};

unsigned char* const RegTable12[kRegRows][2] = {
    {vorbix12Name, vorbix12Types},
    {vorbixSet12Name, vorbixSet12Types},
    {vorbixm12Name, vorbixm12Types},
};

void PrepareRegTable() {
    for (auto& row : RegTable) {
        for (unsigned char* text : row)
            SetLengthByte(text);
    }
    for (auto& row : RegTable12) {
        for (unsigned char* text : row)
            SetLengthByte(text);
    }
}
