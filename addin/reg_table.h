// The registration texts of the three worksheet functions, one row per function, the columns
// in the order xlfRegister takes them after the module name.
#pragma once

constexpr int kRegRows = 3;
constexpr int kRegColumns = 10;

// Columns of a row.
enum RegColumn {
    kRegProcedure = 0,
    kRegTypeText = 1,
    kRegFunctionText = 2,
    kRegArgumentText = 3,
    kRegMacroType = 4,
    kRegCategory = 5,
    kRegShortcut = 6,
    kRegHelpTopic = 7,
    kRegFunctionHelp = 8,
    kRegArgumentHelp = 9,
};

// Each entry points at writable storage: a placeholder byte, the characters and a NUL. Equal
// texts share one storage, so converting the table writes some length bytes more than once.
extern unsigned char* const RegTable[kRegRows][kRegColumns];

// The procedure (exported name) and type text of each row for the 2007+ interface, in the same
// form; every other column is the row's own. Arguments stay references ("U") and the evaluation
// functions are thread-safe ("$").
extern unsigned char* const RegTable12[kRegRows][2];

// The worksheet functions that only the 2007+ interface offers (VorbixRows, VorbixOutputs,
// VorbixInfo; both add-ins): whole rows of their own, the ten columns above followed by a help
// text for each further argument, so that the Function Wizard shows one for every argument. The
// procedures take references as references ("U") and are thread-safe ("$") but in VORBIX32.xll;
// their results are arrays.
constexpr int kRegRows12Only = 3;
constexpr int kRegColumns12Only = 12;
extern unsigned char* const RegTable12Only[kRegRows12Only][kRegColumns12Only];

// Turns every text of the tables into a counted string, row by row, column by column.
void PrepareRegTable();
