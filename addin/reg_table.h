// The registration table: one row per worksheet function, with the texts xlfRegister takes after
// the module name for each interface that offers the function.
#pragma once

// Help texts for arguments a row holds at most (the Function Wizard shows one per argument).
constexpr int kRegArgumentHelps = 3;

// Each text points at writable storage: a placeholder byte, the characters and a NUL. Equal
// texts share one storage, so converting the table writes some length bytes more than once.
struct RegFunction {
    unsigned char* procedure;   // exported name for the old interface; null: 2007+ interface only
    unsigned char* typeText;    // its argument and result types (references as values, "R")
    unsigned char* procedure12; // exported name for the 2007+ interface
    // Its types: references stay references ("U"); a final "$" marks a thread-safe function,
    // which VORBIX32.xll's functions are not (one thread of calls, one cache slot).
    unsigned char* typeText12;
    unsigned char* functionText;
    unsigned char* argumentText;
    unsigned char* macroType;
    unsigned char* category;
    unsigned char* shortcut;
    unsigned char* helpTopic;
    unsigned char* functionHelp;
    // The old interface registers the first help only; the 2007+ interface registers
    // `argumentHelps` of them.
    int argumentHelps;
    unsigned char* argumentHelp[kRegArgumentHelps];
};

// Vorbix, VorbixSet and Vorbixm (both interfaces), then VorbixRows, VorbixOutputs and VorbixInfo
// (the 2007+ interface alone; both add-ins; their results are arrays).
constexpr int kRegFunctions = 6;
extern const RegFunction RegTable[kRegFunctions];

// The interfaces through which a function is registered.
enum class RegInterface { kOld, k2007 };

// Whether the function is registered through the interface.
inline bool OffersInterface(const RegFunction& function, RegInterface api) {
    return api == RegInterface::k2007 || function.procedure != nullptr;
}

// The texts xlfRegister takes after the module name for the function through the interface, in
// its order; returns their count (10, or 9 and the argument helps for the 2007+ interface).
constexpr int kRegMaxTexts = 9 + kRegArgumentHelps;
int RegTexts(const RegFunction& function, RegInterface api, unsigned char* texts[kRegMaxTexts]);

// Turns every text of the table into a counted string, row by row, column by column.
void PrepareRegTable();
