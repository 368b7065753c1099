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

unsigned char vorbixRows12Name[] = " VorbixRows12";
unsigned char vorbixOutputs12Name[] = " VorbixOutputs12";
unsigned char vorbixRowsName[] = " VorbixRows";
unsigned char vorbixOutputsName[] = " VorbixOutputs";
unsigned char vorbixInfo12Name[] = " VorbixInfo12";
unsigned char vorbixInfoName[] = " VorbixInfo";
unsigned char modelNameArgument[] = " ModelName";
unsigned char vorbixInfoHelp[] = " Lists a neural network's inputs and outputs: names, training "
                                 "range, scale and offset";
#if defined(_WIN32) && !defined(_WIN64)
// VORBIX32 has one thread of calls (its one-slot cache): its functions are not thread-safe.
unsigned char vorbixRows12Types[] = " UUUU";
unsigned char vorbixOutputs12Types[] = " UUUUUUUUUUUUUUUUUUUUUUUUUUUUUU";
unsigned char vorbixInfo12Types[] = " UU";
#else
unsigned char vorbixRows12Types[] = " UUUU$";
unsigned char vorbixOutputs12Types[] = " UUUUUUUUUUUUUUUUUUUUUUUUUUUUUU$";
unsigned char vorbixInfo12Types[] = " UU$";
#endif
unsigned char vorbixRowsArguments[] = " ModelName,rows,allOutputs";
unsigned char vorbixRowsHelp[] =
    " Scores every row of a table with a neural network: one result per row";
unsigned char vorbixOutputsHelp[] =
    " Evaluates a neural network and returns every output in one row";
unsigned char modelNameHelp[] = " ENN file name, at most 8 characters (c:\\vorbix\\<name>.enn)";
unsigned char rowsHelp[] =
    " A range or array of up to 1048576 rows: each row's numbers are one set of inputs";
unsigned char allOutputsHelp[] = " TRUE: every output of each row; FALSE or left out: the first";
unsigned char firstInputHelp[] = " Numbers, cells, ranges or arrays: the inputs in order, up to 28";
unsigned char moreInputsHelp[] = " More inputs, as input1";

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

unsigned char* const RegTable12Only[kRegRows12Only][kRegColumns12Only] = {
    {vorbixRows12Name, vorbixRows12Types, vorbixRowsName, vorbixRowsArguments, macroType,
     vorbixCategory, emptyText, emptyText, vorbixRowsHelp, modelNameHelp, rowsHelp, allOutputsHelp},
    {vorbixOutputs12Name, vorbixOutputs12Types, vorbixOutputsName, vorbixArguments, macroType,
     vorbixCategory, emptyText, emptyText, vorbixOutputsHelp, modelNameHelp, firstInputHelp,
     moreInputsHelp},
    // One argument: the last text is an empty help, which the Function Wizard does not show.
    {vorbixInfo12Name, vorbixInfo12Types, vorbixInfoName, modelNameArgument, macroType,
     vorbixCategory, emptyText, emptyText, vorbixInfoHelp, modelNameHelp, emptyText, emptyText},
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
    for (auto& row : RegTable12Only) {
        for (unsigned char* text : row)
            SetLengthByte(text);
    }
}
