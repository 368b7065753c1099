// Excel's side of Excel4v, faked for running the add-in without Excel: a small sheet of cells,
// the handful of C API functions the add-in calls, and a record of every call with its decoded
// arguments. Where the add-in's code is linked into the program (the native build, the unit tests
// of both builds) it is that program's Excel4v; on Windows it also serves the real VORBIX32.xll
// from behind the fake XLCALL32.DLL. For the call layer's own tests it can instead answer every
// call with one fixed code.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "excel/xloper.h"
#include "excel/xloper12.h"

// One argument of a recorded call, decoded while the call was running.
struct RecordedArg {
    uint16_t type = 0;   // 0 for a null pointer
    int lengthByte = -1; // xltypeStr: the counted string's length (byte, or first wide unit)
    std::string text;    // xltypeStr: the characters behind the length (wide ones in ANSI)
    double num = 0;      // xltypeNum
    int w = 0;           // xltypeInt
    uint16_t err = 0;    // xltypeErr
};

struct RecordedCall {
    int function = 0;
    bool excel12 = false; // made through Excel12v (XLOPER12 values)
    int count = 0;        // the argument count as passed
    bool wantsResult = false;
    std::vector<RecordedArg> args;
    int returned = 0;
    int poolOffset = -1; // what FakeExcel::poolOffsetProbe read during the call (-1: no probe)
};

// A cell of the simulated sheet. `uncalced` makes every coercion that touches it answer
// xlretUncalced, as Excel does for a cell it has not calculated yet.
struct Cell {
    uint16_t type = xltypeNil; // xltypeNum, xltypeStr, xltypeBool, xltypeErr or xltypeNil
    double num = 0;
    std::string str;
    bool boolean = false;
    uint16_t err = 0;
    bool uncalced = false;

    static Cell Number(double value);
    static Cell Text(const std::string& value);
    static Cell Logical(bool value);
    static Cell Error(uint16_t code);
    static Cell Empty();
    static Cell Uncalculated();
};

// Asked before each registration: is this procedure exported by the library under test?
using ExportCheck = bool (*)(const std::string& procedure);

struct FakeExcel {
    std::string libraryPath = "C:\\addins\\VORBIX32.xll";
    ExportCheck exportCheck = nullptr;
    // When not 0, every coercion fails with this code (xlretUncalced is taken from the cells).
    int coerceFailure = 0;
    // When set, a coercion that does not fail answers with a copy of this value instead of
    // converting its source; the copy's array and texts are Excel's, to be given back with xlFree.
    std::optional<XLOPER> cannedCoercion;
    // When set, every call is only recorded and answered with this code: nothing is checked or
    // served, except that a successful xlCoerce still hands out the canned value, if there is one.
    std::optional<int> fixedAnswer;
    // When set, called during every call to read the offset of the add-in's pool of temporary
    // values (in-process only: the fake cannot see into a loaded DLL).
    int (*poolOffsetProbe)() = nullptr;

    std::vector<RecordedCall> calls;
    // Anything the add-in did that Excel would not accept; tests expect it to stay empty.
    std::vector<std::string> problems;

    // Cells by (row, column), counted from 0, on the one sheet that references point to.
    std::map<std::pair<int, int>, Cell> cells;
    // When set, gives the cells that `cells` does not hold, for references into the rows of the
    // big grid (beyond row 65,536 or column 256) that only the 2007+ interface can pass: a
    // whole column is made on demand rather than stored cell by cell.
    std::function<Cell(int row, int column)> cellSource;

    ~FakeExcel();

    void SetCell(int row, int column, const Cell& cell);

    // Values handed to the add-in that it still has to give back with xlFree.
    int Outstanding() const { return static_cast<int>(handedOut.size()); }

    // The Excel4v side: serves one call, records it and returns Excel's code. Calls from several
    // threads at once are served one at a time.
    int Serve(int xlfn, XLOPER* result, int count, XLOPER** args);
    // The Excel12v side: the same calls over XLOPER12 values (texts as wide strings), recorded
    // with excel12 set; what it hands out is given back through Excel12v's xlFree.
    int Serve12(int xlfn, XLOPER12* result, int count, XLOPER12** args);

    // Calls of one function number, in order.
    std::vector<RecordedCall> CallsOf(int xlfn) const;

    // Internal bookkeeping of what was handed out: the array or text pointer and its owner.
    struct HandedOut {
        uint16_t type;
        void* memory;
        int elements;      // of an array
        bool wide = false; // XLOPER12 memory (wide texts, XLOPER12 arrays)
    };
    std::vector<HandedOut> handedOut;

  private:
    // A reference that the old form cannot carry, coerced to an array in the 2007+ form.
    static bool BeyondOldGrid(const XLOPER12* oper);
    int CoerceBigReference(const XLOPER12* source, XLOPER12* result);
    int ServeLocked(int xlfn, XLOPER* result, int count, XLOPER** args);
    int Free12(XLOPER12* value, RecordedCall call);
    // Gives back the memory of a value handed out in the old form, which was converted.
    void Forget(void* memory);

    std::mutex lock_;
};

// The fake that the Excel4v in use forwards to (null: no Excel; every call then fails).
void InstallFakeExcel(FakeExcel* fake);
FakeExcel* InstalledFakeExcel();
// Excel4v's body for the installed fake, with the plain C calling convention.
int ServeInstalledFake(int xlfn, XLOPER* result, int count, XLOPER** args);
// Excel12v's body for the installed fake (MdCallBack12 of the host programs).
int ServeInstalledFake12(int xlfn, XLOPER12* result, int count, XLOPER12** args);

// References as a formula passes them: one rectangle, or several areas.
XLOPER MakeSRef(int firstRow, int lastRow, int firstColumn, int lastColumn);
struct MultiRef {
    std::vector<XLREF> areas;
    std::vector<uint8_t> storage; // XLMREF with its areas
    XLOPER oper{};
};
void BuildMultiRef(MultiRef* ref, const std::vector<XLREF>& areas);
