/*
 * Holds the texts under which the worksheet functions are registered with Excel and hands them out
 * in xlfRegister's order. RegTable points into the arrays declared above it, and RegTexts picks
 * the pointers that one function needs for one interface. PrepareRegTable has to run before any
 * text goes to Excel, because it replaces the placeholders in place. Until then the leading blank,
 * character code 32, would be read as a length of 32.
 */
#include "addin/reg_table.h"
#include "excel/counted_string.h"

namespace {

// The leading blank of each text is its placeholder byte.
unsigned char vorbixName[] = " Vorbix";
unsigned char vorbixSetName[] = " VorbixSet";
unsigned char vorbixmName[] = " Vorbixm";

// The first letter stands for the result and the others for the arguments in order: Vorbix has 30,
// for its result, the model name and 28 inputs. The letters must match the exported signature,
// because Excel builds the call from them.
unsigned char vorbixTypes[] = " RRRRRRRRRRRRRRRRRRRRRRRRRRRRRR";
unsigned char vorbixSetTypes[] = " RRRRR";
unsigned char vorbixmTypes[] = " RRRR";

unsigned char vorbix12Name[] = " Vorbix12";
unsigned char vorbixSet12Name[] = " VorbixSet12";
unsigned char vorbixm12Name[] = " Vorbixm12";

unsigned char vorbix12Types[] = " UUUUUUUUUUUUUUUUUUUUUUUUUUUUUU$";
// Without a final "$", Excel does not run VorbixSet12 on several calculation threads at once.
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
// The thread-safety mark of the functions that both add-ins offer through the 2007+ interface
// alone: VORBIX32 has one thread of calls (its one-slot cache), so its functions carry none.
#if defined(_WIN32) && !defined(_WIN64)
#define VORBIX_ARRAY_THREAD_SAFE ""
#else
#define VORBIX_ARRAY_THREAD_SAFE "$"
#endif
// The compiler joins adjacent literals, so the mark lands right after the last letter: " UUUU$" or
// " UUUU".
unsigned char vorbixRows12Types[] = " UUUU" VORBIX_ARRAY_THREAD_SAFE;
unsigned char vorbixOutputs12Types[] = " UUUUUUUUUUUUUUUUUUUUUUUUUUUUUU" VORBIX_ARRAY_THREAD_SAFE;
unsigned char vorbixInfo12Types[] = " UU" VORBIX_ARRAY_THREAD_SAFE;
#undef VORBIX_ARRAY_THREAD_SAFE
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
// Just the placeholder and the NUL, so the counted string has length 0. It fills positions that
// cannot be skipped, since xlfRegister tells its arguments apart by position.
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

// The values match RegFunction's fields by position. The fifth, the name used in formulas, carries
// no 12, so a formula reads the same through either interface. The help count must be 1 or 3, the
// two cases RegisterFunction12 accepts; in rows with one help the remaining pointers are null.
const RegFunction RegTable[kRegFunctions] = {
    {vorbixName,
     vorbixTypes,
     vorbix12Name,
     vorbix12Types,
     vorbixName,
     vorbixArguments,
     macroType,
     vorbixCategory,
     emptyText,
     emptyText,
     vorbixHelp,
     1,
     {vorbixArgumentHelp}},
    {vorbixSetName,
     vorbixSetTypes,
     vorbixSet12Name,
     vorbixSet12Types,
     vorbixSetName,
     traceArguments,
     macroType,
     smallCategory,
     emptyText,
     emptyText,
     vorbixSetHelp,
     1,
     {traceArgumentHelp}},
    {vorbixmName,
     vorbixmTypes,
     vorbixm12Name,
     vorbixm12Types,
     vorbixmName,
     traceArguments,
     macroType,
     smallCategory,
     emptyText,
     emptyText,
     vorbixmHelp,
     1,
     {traceArgumentHelp}},
    {nullptr,
     nullptr,
     vorbixRows12Name,
     vorbixRows12Types,
     vorbixRowsName,
     vorbixRowsArguments,
     macroType,
     vorbixCategory,
     emptyText,
     emptyText,
     vorbixRowsHelp,
     3,
     {modelNameHelp, rowsHelp, allOutputsHelp}},
    {nullptr,
     nullptr,
     vorbixOutputs12Name,
     vorbixOutputs12Types,
     vorbixOutputsName,
     vorbixArguments,
     macroType,
     vorbixCategory,
     emptyText,
     emptyText,
     vorbixOutputsHelp,
     3,
     {modelNameHelp, firstInputHelp, moreInputsHelp}},
    // One argument: the last helps are empty, which the Function Wizard does not show.
    {nullptr,
     nullptr,
     vorbixInfo12Name,
     vorbixInfo12Types,
     vorbixInfoName,
     modelNameArgument,
     macroType,
     vorbixCategory,
     emptyText,
     emptyText,
     vorbixInfoHelp,
     3,
     {modelNameHelp, emptyText, emptyText}},
};

// Copies pointers, not characters, so the texts stay in the table's storage. Check OffersInterface
// first: for a 2007+ row the old interface would yield two null pointers. The old interface gives
// 2 + 7 + 1 = 10 texts; VorbixRows gives 2 + 7 + 3 = 12, which fills the array exactly.
int RegTexts(const RegFunction& function, RegInterface api, unsigned char* texts[kRegMaxTexts]) {
    const bool old = api == RegInterface::kOld;
    int count = 0;
    texts[count++] = old ? function.procedure : function.procedure12;
    texts[count++] = old ? function.typeText : function.typeText12;
    for (unsigned char* text :
         {function.functionText, function.argumentText, function.macroType, function.category,
          function.shortcut, function.helpTopic, function.functionHelp})
        texts[count++] = text;
    // A row's help count must not exceed kRegArgumentHelps, or the loop would run past both
    // arrays.
    const int helps = old ? 1 : function.argumentHelps;
    for (int k = 0; k < helps; ++k)
        texts[count++] = function.argumentHelp[k];
    return count;
}

void PrepareRegTable() {
    for (const RegFunction& function : RegTable) {
        for (RegInterface api : {RegInterface::kOld, RegInterface::k2007}) {
            // Keeps the null procedure and type text of the 2007+ rows away from SetLengthByte.
            if (!OffersInterface(function, api))
                continue;
            unsigned char* texts[kRegMaxTexts];
            const int count = RegTexts(function, api, texts);
            for (int k = 0; k < count; ++k)
                SetLengthByte(texts[k]);
        }
    }
}
