/*
 * Answers the add-in's calls into Excel from an in-memory sheet and keeps a record of them. Both
 * interfaces meet in ServeLocked, which decodes the arguments, picks a handler from a table and
 * appends the finished record; Serve12 converts wide values to the old form and the answer back,
 * apart from two cases it answers itself. A coercion first gathers its source as cells, then
 * writes them as an array or an integer. Memory given to the caller is entered in `handedOut` and
 * leaves it through xlFree, a conversion to the wide form or the destructor. The free entry points
 * reach the fake through one global pointer, which must be set before a call can succeed.
 */
#include "host/fake_excel.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "excel/counted_string.h"
#include "excel/realign.h"
#include "host/oper12_convert.h"

// Like the other makers below, sets the type and the one field that goes with it; readers pick the
// field by `type`, so the rest stay at their defaults.
Cell Cell::Number(double value) {
    Cell c;
    c.type = xltypeNum;
    c.num = value;
    return c;
}
Cell Cell::Text(const std::string& value) {
    Cell c;
    c.type = xltypeStr;
    c.str = value;
    return c;
}
Cell Cell::Logical(bool value) {
    Cell c;
    c.type = xltypeBool;
    c.boolean = value;
    return c;
}
Cell Cell::Error(uint16_t code) {
    Cell c;
    c.type = xltypeErr;
    c.err = code;
    return c;
}
Cell Cell::Empty() {
    return Cell{};
}
// The type stays xltypeNil. Only the flag marks the cell, and a coercion that meets it gives up
// the whole result, so no value is needed here.
Cell Cell::Uncalculated() {
    Cell c;
    c.uncalced = true;
    return c;
}

namespace {

// Not owned: whoever installs a fake keeps it alive, and its destructor clears this pointer.
FakeExcel* installed = nullptr;

// Copies the value out, so that the record stays readable after the caller has reused or freed its
// arguments. The type is compared as a whole: a type without a case here, such as a bool or an
// array, leaves only its number in the record.
RecordedArg Decode(const XLOPER* oper) {
    RecordedArg arg;
    if (oper == nullptr)
        return arg;
    arg.type = oper->xltype;
    switch (oper->xltype) {
    case xltypeStr:
        // A text with a null pointer keeps lengthByte at -1, which tells it apart from an empty
        // text, whose length is 0.
        if (oper->val.str != nullptr) {
            arg.lengthByte = oper->val.str[0];
            arg.text = PStrToString(oper->val.str);
        }
        break;
    case xltypeNum:
        arg.num = oper->val.num;
        break;
    case xltypeInt:
        arg.w = oper->val.w;
        break;
    case xltypeErr:
        arg.err = oper->val.err;
        break;
    default:
        break;
    }
    return arg;
}

// Excel's memory for a text: a counted string that the add-in gives back with xlFree.
unsigned char* NewCountedString(const std::string& text) {
    const std::vector<unsigned char> counted = PStrFromString(text);
    auto* str = new unsigned char[counted.size()];
    std::memcpy(str, counted.data(), counted.size());
    return str;
}

// A text gets a new block here, so the caller must enter the value, or the array that holds it, in
// `handedOut`.
void CellToOper(const Cell& cell, XLOPER* oper) {
    oper->xltype = cell.type;
    switch (cell.type) {
    case xltypeNum:
        oper->val.num = cell.num;
        break;
    case xltypeStr:
        oper->val.str = NewCountedString(cell.str);
        break;
    case xltypeBool:
        oper->val.xbool = cell.boolean ? 1 : 0;
        break;
    case xltypeErr:
        oper->val.err = cell.err;
        break;
    default:
        // Replaces the type copied above, so a cell with an unexpected type never leaves a type
        // without a matching value.
        oper->xltype = xltypeNil;
        break;
    }
}

// The texts go first, because their pointers are stored in the array itself. `n` must be the
// allocated element count, as recorded when the array was handed out.
void FreeArray(XLOPER* array, int n) {
    for (int i = 0; i < n; ++i)
        if (array[i].xltype == xltypeStr)
            delete[] array[i].val.str;
    delete[] array;
}

void FreeArray12(XLOPER12* array, int n) {
    for (int i = 0; i < n; ++i)
        if (array[i].xltype == xltypeStr)
            delete[] array[i].val.str;
    delete[] array;
}

// Excel's memory for a wide text, converted from the old form.
XCHAR* NewWideString(const unsigned char* counted) {
    const std::vector<XCHAR> wide = WideCounted(PStrToString(counted));
    auto* str = new XCHAR[wide.size()];
    // The size is in bytes, so the count of wide units, length unit included, is multiplied by the
    // size of one.
    std::memcpy(str, wide.data(), wide.size() * sizeof(XCHAR));
    return str;
}

// Deletes the memory but leaves the entry in the list, so a caller that goes on using the list
// must erase it. `wide` and `type` together choose the pointer type, which must match the one used
// with new[].
void FreeHandedOut(const FakeExcel::HandedOut& h) {
    if (h.wide) {
        if (h.type == xltypeStr)
            delete[] static_cast<XCHAR*>(h.memory);
        else
            FreeArray12(static_cast<XLOPER12*>(h.memory), h.elements);
    } else if (h.type == xltypeStr) {
        delete[] static_cast<unsigned char*>(h.memory);
    } else {
        FreeArray(static_cast<XLOPER*>(h.memory), h.elements);
    }
}

bool IsReference(const XLOPER* oper) {
    return oper->xltype == xltypeSRef || oper->xltype == xltypeRef;
}

// The areas of a reference, each read row by row.
std::vector<XLREF> AreasOf(const XLOPER* oper) {
    // This form carries its single rectangle inside the value, so there is no table to follow.
    if (oper->xltype == xltypeSRef)
        return {oper->val.sref.ref};
    std::vector<XLREF> areas;
    const XLMREF* mref = oper->val.mref.lpmref;
    // A reference without a table gives no areas, which the coercions later answer with
    // xlretInvXloper.
    if (mref == nullptr)
        return areas;
    // The table runs past the declared one entry; copy each area out of the raw bytes.
    const auto* table = reinterpret_cast<const unsigned char*>(mref) + offsetof(XLMREF, reftbl);
    for (int i = 0; i < mref->count; ++i) {
        XLREF area;
        std::memcpy(&area, table + i * sizeof(XLREF), sizeof area);
        areas.push_back(area);
    }
    return areas;
}

} // namespace

namespace {

// The areas of a reference of the 2007+ interface.
std::vector<XLREF12> AreasOf12(const XLOPER12* oper) {
    // Follows the same steps as AreasOf, with the wider row and column fields of XLREF12.
    if (oper->xltype == xltypeSRef)
        return {oper->val.sref.ref};
    std::vector<XLREF12> areas;
    const XLMREF12* mref = oper->val.mref.lpmref;
    if (mref == nullptr)
        return areas;
    const auto* table = reinterpret_cast<const unsigned char*>(mref) + offsetof(XLMREF12, reftbl);
    for (int i = 0; i < mref->count; ++i) {
        XLREF12 area;
        std::memcpy(&area, table + i * sizeof(XLREF12), sizeof area);
        areas.push_back(area);
    }
    return areas;
}

} // namespace

// True as soon as one area leaves rows 0 to 65,535 or columns 0 to 255. An area ending at row
// index 65,535 still fits the old form; one ending at 65,536 does not.
bool FakeExcel::BeyondOldGrid(const XLOPER12* oper) {
    if (oper == nullptr || (oper->xltype != xltypeSRef && oper->xltype != xltypeRef))
        return false;
    for (const XLREF12& area : AreasOf12(oper)) {
        if (area.rwFirst < 0 || area.rwLast > 0xFFFF || area.colFirst < 0 || area.colLast > 0xFF)
            return true;
    }
    return false;
}

// Builds the wide array straight from the sheet, since the old form's 16-bit rows and 8-bit
// columns cannot name these cells. `result` is written only on success.
int FakeExcel::CoerceBigReference(const XLOPER12* source, XLOPER12* result) {
    const std::vector<XLREF12> areas = AreasOf12(source);
    int64_t total = 0;
    // Checks and counts all areas before anything is allocated, so these early returns have
    // nothing to free. Rows 65,536 to 65,537 over columns 0 to 2 give 2 * 3 = 6 elements.
    for (const XLREF12& area : areas) {
        if (area.rwFirst < 0 || area.rwLast < area.rwFirst || area.colFirst < 0 ||
            area.colLast < area.colFirst) {
            problems.push_back("xlCoerce: a reference whose rectangle is upside down");
            return xlretInvXloper;
        }
        total += int64_t{area.rwLast - area.rwFirst + 1} * (area.colLast - area.colFirst + 1);
    }
    // With upside-down areas already refused, a total of 0 can only mean that there were no areas.
    if (total == 0)
        return xlretInvXloper;
    // The parentheses zero the elements, so each has a defined type and pointer before it is
    // filled.
    auto* array = new XLOPER12[static_cast<size_t>(total)]();
    size_t next = 0;
    bool uncalced = false;
    for (const XLREF12& area : areas) {
        for (int32_t r = area.rwFirst; r <= area.rwLast; ++r) {
            for (int32_t c = area.colFirst; c <= area.colLast; ++c) {
                // A stored cell wins over cellSource, which lets a test place single values in a
                // generated column.
                auto found = cells.find({r, c});
                const Cell cell = found != cells.end() ? found->second
                                  : cellSource         ? cellSource(r, c)
                                                       : Cell::Empty();
                uncalced = uncalced || cell.uncalced;
                XLOPER12& element = array[next++];
                element.xltype = cell.type;
                switch (cell.type) {
                case xltypeNum:
                    element.val.num = cell.num;
                    break;
                case xltypeStr: {
                    const std::vector<XCHAR> wide = WideCounted(cell.str);
                    element.val.str = new XCHAR[wide.size()];
                    std::memcpy(element.val.str, wide.data(), wide.size() * sizeof(XCHAR));
                    break;
                }
                case xltypeBool:
                    element.val.xbool = cell.boolean ? 1 : 0;
                    break;
                case xltypeErr:
                    element.val.err = cell.err;
                    break;
                default:
                    element.xltype = xltypeNil;
                    break;
                }
            }
        }
    }
    // One uncalculated cell spoils the whole answer. The array, with the texts already made for
    // it, was never entered in `handedOut` and must be freed here.
    if (uncalced) {
        FreeArray12(array, static_cast<int>(total));
        return xlretUncalced;
    }
    result->xltype = xltypeMulti;
    result->val.array.lparray = array;
    // A single area keeps its shape. Several areas have no common shape and become one row, as in
    // GatherReference.
    if (areas.size() == 1) {
        result->val.array.rows = areas[0].rwLast - areas[0].rwFirst + 1;
        result->val.array.columns = areas[0].colLast - areas[0].colFirst + 1;
    } else {
        result->val.array.rows = 1;
        result->val.array.columns = static_cast<int32_t>(total);
    }
    handedOut.push_back({xltypeMulti, array, static_cast<int>(total), true});
    return xlretSuccess;
}

// Frees what the add-in never gave back. The global pointer is cleared only if it points here, so
// destroying one fake does not uninstall another.
FakeExcel::~FakeExcel() {
    for (const HandedOut& h : handedOut)
        FreeHandedOut(h);
    if (installed == this)
        installed = nullptr;
}

void FakeExcel::SetCell(int row, int column, const Cell& cell) {
    cells[{row, column}] = cell;
}

// Returns copies, so the result stays valid when later calls make `calls` grow.
std::vector<RecordedCall> FakeExcel::CallsOf(int xlfn) const {
    std::vector<RecordedCall> out;
    for (const RecordedCall& call : calls)
        if (call.function == xlfn)
            out.push_back(call);
    return out;
}

namespace {

// Source values on their way from GatherSource to a CoerceTo function. The cells lie row by row,
// and a source that could be gathered has rows * columns of them.
struct Gathered {
    std::vector<Cell> cells;
    int rows = 0;
    int columns = 0;
    bool uncalced = false;
};

// The values behind a reference: one area keeps its shape; several areas give one row, area
// after area, each read row by row.
Gathered GatherReference(const FakeExcel& fake, const XLOPER* oper) {
    Gathered g;
    std::vector<XLREF> areas = AreasOf(oper);
    for (const XLREF& area : areas) {
        for (int r = area.rwFirst; r <= area.rwLast; ++r)
            for (int c = area.colFirst; c <= area.colLast; ++c) {
                auto found = fake.cells.find({r, c});
                Cell cell = found != fake.cells.end() ? found->second
                            : fake.cellSource         ? fake.cellSource(r, c)
                                                      : Cell::Empty();
                // Gathering goes on after an uncalculated cell; GatherSource looks at the flag
                // once the loop is done.
                if (cell.uncalced)
                    g.uncalced = true;
                g.cells.push_back(cell);
            }
    }
    if (areas.size() == 1) {
        g.rows = areas[0].rwLast - areas[0].rwFirst + 1;
        g.columns = areas[0].colLast - areas[0].colFirst + 1;
    } else {
        g.rows = 1;
        g.columns = static_cast<int>(g.cells.size());
    }
    return g;
}

// The inverse of CellToOper, except that integers become numbers. A text with a null pointer
// becomes an empty text, and types without a case become empty cells.
Cell OperToCell(const XLOPER& oper) {
    switch (oper.xltype) {
    case xltypeNum:
        return Cell::Number(oper.val.num);
    case xltypeInt:
        return Cell::Number(oper.val.w);
    case xltypeStr:
        return Cell::Text(oper.val.str != nullptr ? PStrToString(oper.val.str) : std::string());
    case xltypeBool:
        return Cell::Logical(oper.val.xbool != 0);
    case xltypeErr:
        return Cell::Error(oper.val.err);
    default:
        return Cell::Empty();
    }
}

} // namespace

int FakeExcel::Serve(int xlfn, XLOPER* result, int count, XLOPER** args) {
    // std::mutex cannot be locked twice by one thread, so nothing that runs during a call, such as
    // poolOffsetProbe, cellSource or exportCheck, may call Serve or Serve12 on this fake.
    std::lock_guard<std::mutex> hold(lock_);
    return ServeLocked(xlfn, result, count, args);
}

// Used once a wide copy exists: the caller never sees the old block, so it must not count as
// outstanding. An unknown pointer is ignored without a problem being noted.
void FakeExcel::Forget(void* memory) {
    for (size_t i = 0; i < handedOut.size(); ++i) {
        if (handedOut[i].memory == memory && !handedOut[i].wide) {
            FreeHandedOut(handedOut[i]);
            handedOut.erase(handedOut.begin() + static_cast<long>(i));
            return;
        }
    }
}

// Takes the record by value, completes it and appends it, because this path does not pass through
// ServeLocked.
int FakeExcel::Free12(XLOPER12* value, RecordedCall call) {
    call.returned = xlretSuccess;
    void* memory = nullptr;
    if (value->xltype == xltypeStr)
        memory = value->val.str;
    if (value->xltype == xltypeMulti)
        memory = value->val.array.lparray;
    // A value without a pointer, such as a number, has nothing to free and succeeds. Otherwise the
    // answer is a failure until a wide entry with the same pointer is found; a second xlFree of
    // one block fails because its entry is gone.
    if (memory != nullptr) {
        call.returned = xlretInvXloper;
        for (size_t i = 0; i < handedOut.size(); ++i) {
            if (handedOut[i].memory != memory || !handedOut[i].wide)
                continue;
            FreeHandedOut(handedOut[i]);
            handedOut.erase(handedOut.begin() + static_cast<long>(i));
            call.returned = xlretSuccess;
            break;
        }
        if (call.returned != xlretSuccess)
            problems.push_back(
                "xlFree: frees memory that Excel did not hand out (or freed already)");
    }
    calls.push_back(call);
    return call.returned;
}

int FakeExcel::Serve12(int xlfn, XLOPER12* result, int count, XLOPER12** args) {
    std::lock_guard<std::mutex> hold(lock_);
    // The arguments in the old form, served as the old interface's are; the call is recorded as
    // one of the 2007+ interface, with the lengths of the wide texts.
    OperArena arena;
    // These converted arguments stay in use until the call has been served and recorded, so
    // `arena` must live as long as this function.
    std::vector<XLOPER*> old;
    for (int i = 0; i < count && args != nullptr; ++i)
        old.push_back(arena.ToOld(args[i]));
    // Handled before the normal path because the conversion makes a new byte text, whose address
    // would never match an entry in `handedOut`. Free12 therefore gets the original wide value,
    // and the converted one is used only for the record.
    if (xlfn == xlFree && count == 1 && args != nullptr && args[0] != nullptr) {
        RecordedCall call;
        call.function = xlfn;
        call.excel12 = true;
        call.count = count;
        call.wantsResult = result != nullptr;
        call.args.push_back(Decode(old[0]));
        return Free12(args[0], call);
    }
    // Taken only for an array coercion with no prepared failure, canned value or fixed answer. If
    // one of those is set, the call goes on to ServeLocked, where those settings are applied.
    if (xlfn == xlCoerce && count == 2 && args != nullptr && result != nullptr &&
        BeyondOldGrid(args[0]) && old[1] != nullptr && old[1]->xltype == xltypeInt &&
        old[1]->val.w == xltypeMulti && coerceFailure == 0 && !cannedCoercion && !fixedAnswer) {
        RecordedCall call;
        call.function = xlfn;
        call.excel12 = true;
        call.count = count;
        call.wantsResult = true;
        call.args.push_back(Decode(old[0]));
        call.args.push_back(Decode(old[1]));
        call.returned = CoerceBigReference(args[0], result);
        calls.push_back(call);
        return call.returned;
    }
    // Starts zeroed, since a handler that fails may leave it unwritten and it is converted below
    // whatever the code.
    XLOPER oldResult{};
    const size_t before = calls.size();
    // Calls the unlocked part directly, because the lock is already held. The result stays null if
    // the caller passed none, so handlers see the same request.
    const int code = ServeLocked(xlfn, result != nullptr ? &oldResult : nullptr, count,
                                 args != nullptr ? old.data() : nullptr);
    if (calls.size() > before) {
        RecordedCall& call = calls.back();
        call.excel12 = true;
        // The length was decoded from the byte form, which cannot count past 255. A wide text of
        // 300 characters gets its 300 back here from its first unit.
        for (size_t i = 0; i < call.args.size(); ++i) {
            if (args[i] != nullptr && args[i]->xltype == xltypeStr && args[i]->val.str != nullptr)
                call.args[i].lengthByte = args[i]->val.str[0];
        }
    }
    if (result == nullptr)
        return code;
    // What the old form handed out is handed out again in the new form.
    *result = *arena.To12(&oldResult);
    // The text is copied into its own wide block and entered as wide, so that Free12 finds it.
    // Forget comes last, because it deletes the bytes being copied.
    if (oldResult.xltype == xltypeStr && oldResult.val.str != nullptr) {
        result->val.str = NewWideString(oldResult.val.str);
        handedOut.push_back({xltypeStr, result->val.str, 0, true});
        Forget(oldResult.val.str);
    } else if (oldResult.xltype == xltypeMulti && oldResult.val.array.lparray != nullptr) {
        const int n = oldResult.val.array.rows * oldResult.val.array.columns;
        // The array needs the same change of owner as a single text, including each text inside
        // it.
        auto* array = new XLOPER12[n > 0 ? n : 1]();
        for (int i = 0; i < n; ++i) {
            array[i] = *arena.To12(&oldResult.val.array.lparray[i]);
            if (array[i].xltype == xltypeStr && array[i].val.str != nullptr)
                array[i].val.str = NewWideString(oldResult.val.array.lparray[i].val.str);
        }
        result->val.array.lparray = array;
        handedOut.push_back({xltypeMulti, array, n, true});
        // Frees the old array together with its texts, so it must follow the loop that reads them.
        Forget(oldResult.val.array.lparray);
    }
    return code;
}

namespace {

// Writes a copy of the fake's canned coercion value into `result`, its memory handed out.
void HandOutCanned(FakeExcel* fake, XLOPER* result) {
    // The plain copy shares its pointers with the canned value, so they are replaced below by new
    // blocks. The canned value thus survives any number of coercions, and each answer needs its
    // own xlFree.
    const XLOPER& canned = *fake->cannedCoercion;
    *result = canned;
    const uint16_t type = canned.xltype;
    if (type == xltypeStr && canned.val.str != nullptr) {
        result->val.str = NewCountedString(PStrToString(canned.val.str));
        fake->handedOut.push_back({xltypeStr, result->val.str, 0});
    } else if (type == xltypeMulti && canned.val.array.lparray != nullptr) {
        const int n = canned.val.array.rows * canned.val.array.columns;
        // Allocates at least one element even when the shape is empty, while the entry keeps the
        // true `n`.
        auto* array = new XLOPER[n > 0 ? n : 1]();
        for (int i = 0; i < n; ++i) {
            const XLOPER& element = canned.val.array.lparray[i];
            array[i] = element;
            if (element.xltype == xltypeStr && element.val.str != nullptr)
                array[i].val.str = NewCountedString(PStrToString(element.val.str));
            else if (element.xltype == xltypeStr)
                array[i].xltype = xltypeNil; // nothing to copy, nothing to free
        }
        result->val.array.lparray = array;
        fake->handedOut.push_back({xltypeMulti, array, n});
    }
}

// One call being served: the fake, the call as passed and its record.
struct Served {
    FakeExcel* fake;
    const char* name;
    XLOPER* result;
    int count;
    XLOPER** args;
    // Refers to ServeLocked's local record, which is not yet in `calls` while a handler runs.
    const RecordedCall& call;
};

// Notes something that Excel would not accept, under the function's name.
void Problem(const Served& s, const std::string& what) {
    s.fake->problems.push_back(std::string(s.name) + ": " + what);
}

// The path is handed out as a new text, so the add-in owes an xlFree for each successful call.
int ServeGetName(const Served& s) {
    if (s.count != 0 || s.result == nullptr) {
        Problem(s, "expects no arguments and a result");
        return xlretInvCount;
    }
    s.result->xltype = xltypeStr;
    s.result->val.str = NewCountedString(s.fake->libraryPath);
    s.fake->handedOut.push_back({xltypeStr, s.result->val.str, 0});
    return xlretSuccess;
}

int ServeRegister(const Served& s) {
    // The module name, the ten texts and a help text for each further argument.
    if (s.count < 11 || s.count > 255) {
        Problem(s, "expects 11 to 255 arguments, got " + std::to_string(s.count));
        return xlretInvCount;
    }
    // Wrong arguments are noted as problems but do not fail the call, so one run can report
    // several of them.
    for (int i = 0; i < s.count; ++i)
        if (s.call.args[i].type != xltypeStr)
            Problem(s, "argument " + std::to_string(i) + " not a text");
    if (s.call.args[0].text != s.fake->libraryPath)
        Problem(s, "module name is not the library's path");
    if (s.fake->exportCheck != nullptr && !s.fake->exportCheck(s.call.args[1].text))
        Problem(s, "procedure not exported: " + s.call.args[1].text);
    if (s.result != nullptr) {
        s.result->xltype = xltypeNum;
        // The current call is not in `calls` yet, so the number is its place in the record counted
        // from 1: with two earlier calls it is 3.
        s.result->val.num = static_cast<double>(s.fake->calls.size() + 1);
    }
    return xlretSuccess;
}

int ServeSetName(const Served& s) {
    // The count is tested first, so argument 0 is read only if it exists. A bad call is noted and
    // still answered with success.
    if (s.count != 1 || s.call.args[0].type != xltypeStr)
        Problem(s, "expects one text");
    return xlretSuccess;
}

int ServeAlert(const Served& s) {
    if (s.count != 2 || s.call.args[0].type != xltypeStr || s.call.args[1].type != xltypeInt)
        Problem(s, "expects a text and an integer");
    return xlretSuccess;
}

// The old interface's counterpart of Free12, matching the pointer alone against what was handed
// out.
int ServeFree(const Served& s) {
    if (s.count != 1) {
        Problem(s, "expects one argument");
        return xlretInvCount;
    }
    const XLOPER* oper = s.args[0];
    void* memory = nullptr;
    if (oper->xltype == xltypeStr)
        memory = oper->val.str;
    if (oper->xltype == xltypeMulti)
        memory = oper->val.array.lparray;
    if (memory == nullptr)
        return xlretSuccess; // nothing of Excel's in it
    std::vector<FakeExcel::HandedOut>& handedOut = s.fake->handedOut;
    for (size_t i = 0; i < handedOut.size(); ++i) {
        // Wide blocks are skipped, because they hold other types and must come back through the
        // 2007+ interface.
        if (handedOut[i].memory != memory || handedOut[i].wide)
            continue;
        if (oper->xltype == xltypeStr)
            delete[] static_cast<unsigned char*>(memory);
        else
            FreeArray(static_cast<XLOPER*>(memory), handedOut[i].elements);
        // Erasing the entry lowers Outstanding and makes a second xlFree of the same pointer fail.
        handedOut.erase(handedOut.begin() + static_cast<long>(i));
        return xlretSuccess;
    }
    Problem(s, "frees memory that Excel did not hand out (or freed already)");
    return xlretInvXloper;
}

// The values a coercion starts from: a reference's cells, an array's elements or one value.
// False with `code` set when the source gives no values.
bool GatherSource(const FakeExcel& fake, const XLOPER* source, Gathered* g, int* code) {
    if (IsReference(source)) {
        *g = GatherReference(fake, source);
        *code = xlretUncalced;
        // `code` is set even when this gives true; ServeCoerce reads it only after a false.
        return !g->uncalced;
    }
    if (source->xltype == xltypeMulti) {
        const int n = source->val.array.rows * source->val.array.columns;
        for (int i = 0; i < n; ++i)
            g->cells.push_back(OperToCell(source->val.array.lparray[i]));
        g->rows = source->val.array.rows;
        g->columns = source->val.array.columns;
        return true;
    }
    // These two stand for no value at all. An xltypeNil source, by contrast, goes on below as one
    // empty cell.
    if (source->xltype == xltypeMissing || source->xltype == xltypeFlow) {
        *code = xlretInvXloper;
        return false;
    }
    g->cells.push_back(OperToCell(*source));
    g->rows = g->columns = 1;
    return true;
}

// Each cell becomes one element in the same order. One entry in `handedOut` covers the array and
// its texts, which FreeArray releases together.
int CoerceToArray(FakeExcel* fake, const Gathered& g, XLOPER* result) {
    if (g.cells.empty())
        return xlretInvXloper;
    auto* array = new XLOPER[g.cells.size()]();
    for (size_t i = 0; i < g.cells.size(); ++i)
        CellToOper(g.cells[i], &array[i]);
    // The result is written only after the array is complete, and stays untouched when there are
    // no cells.
    result->xltype = xltypeMulti;
    result->val.array.lparray = array;
    result->val.array.rows = static_cast<uint16_t>(g.rows);
    result->val.array.columns = static_cast<uint16_t>(g.columns);
    fake->handedOut.push_back({xltypeMulti, array, static_cast<int>(g.cells.size())});
    return xlretSuccess;
}

// Like Excel: the first value, numbers rounded, texts read as numbers if they are.
int CoerceToInteger(const Gathered& g, XLOPER* result) {
    if (g.cells.empty())
        return xlretInvXloper;
    const Cell& cell = g.cells[0];
    double value = 0;
    if (cell.type == xltypeNum) {
        value = cell.num;
    } else if (cell.type == xltypeBool) {
        value = cell.boolean ? 1 : 0;
    } else if (cell.type == xltypeStr) {
        char* end = nullptr;
        value = std::strtod(cell.str.c_str(), &end);
        // The whole text must be a number: "12" gives 12, while "12abc" stops at the "a" and is
        // refused. The empty text needs its own test, because strtod would leave `end` at the
        // terminator and give 0.
        if (cell.str.empty() || *end != '\0')
            return xlretInvXloper;
    } else if (cell.type != xltypeNil) {
        return xlretInvXloper;
    }
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Rounding before the range
    // test lets 32767.4 pass as 32767 and refuses 32767.5, which becomes 32768.
    value = std::round(value);
    // Written as a negation so that a NaN, for which both comparisons are false, is refused too.
    if (!(value >= -32768 && value <= 32767))
        return xlretInvXloper;
    result->xltype = xltypeInt;
    result->val.w = static_cast<int16_t>(value);
    return xlretSuccess;
}

int ServeCoerce(const Served& s) {
    if (s.count != 2 || s.result == nullptr || s.call.args[1].type != xltypeInt) {
        Problem(s, "expects a value, an integer type and a result");
        return xlretInvCount;
    }
    Gathered g;
    int code = xlretSuccess;
    // Gathering comes before the prepared answers, so an uncalculated cell gives xlretUncalced
    // even if coerceFailure or cannedCoercion is set.
    if (!GatherSource(*s.fake, s.args[0], &g, &code))
        return code;
    // A prepared failure wins over a canned value when both are set.
    if (s.fake->coerceFailure != 0)
        return s.fake->coerceFailure;
    if (s.fake->cannedCoercion) {
        HandOutCanned(s.fake, s.result);
        return xlretSuccess;
    }
    // The type asked for matters only from here on; a canned value is handed out whatever type was
    // requested.
    const int target = s.call.args[1].w;
    if (target == xltypeMulti)
        return CoerceToArray(s.fake, g, s.result);
    if (target == xltypeInt)
        return CoerceToInteger(g, s.result);
    Problem(s, "coercion to type " + std::to_string(target) + " not used by the add-in");
    return xlretInvXloper;
}

// The Excel functions the fake serves, each by its handler.
struct Handler {
    int xlfn;
    const char* name;
    int (*serve)(const Served&);
};

// To serve a further function, write its handler and add a row here. ServeLocked notes a function
// without a row as a problem.
const Handler kHandlers[] = {
    {xlGetName, "xlGetName", ServeGetName},
    {xlfRegister, "xlfRegister", ServeRegister},
    {xlfSetName, "xlfSetName", ServeSetName},
    {xlcAlert, "xlcAlert", ServeAlert},
    {xlFree, "xlFree", ServeFree},
    {xlCoerce, "xlCoerce", ServeCoerce},
};

const Handler* HandlerOf(int xlfn) {
    for (const Handler& handler : kHandlers)
        if (handler.xlfn == xlfn)
            return &handler;
    return nullptr;
}

} // namespace

// The caller must hold `lock_`. Every return goes through `finish`, so each call leaves exactly
// one record, refused ones included.
int FakeExcel::ServeLocked(int xlfn, XLOPER* result, int count, XLOPER** args) {
    RecordedCall call;
    call.function = xlfn;
    call.count = count;
    call.wantsResult = result != nullptr;
    for (int i = 0; i < count && args != nullptr; ++i)
        call.args.push_back(Decode(args[i]));
    // Read before the handler runs, while the add-in is still waiting inside its call.
    if (poolOffsetProbe != nullptr)
        call.poolOffset = poolOffsetProbe();
    const Handler* handler = HandlerOf(xlfn);
    const std::string name =
        handler != nullptr ? handler->name : "function " + std::to_string(xlfn);
    // Appends the record after the answer is known, which is why handlers do not find their own
    // call in `calls`.
    auto finish = [&](int code) {
        call.returned = code;
        calls.push_back(call);
        return code;
    };
    // Comes before the argument checks, so even a malformed call gets the fixed code and notes no
    // problem.
    if (fixedAnswer) {
        if (xlfn == xlCoerce && *fixedAnswer == xlretSuccess && cannedCoercion && result != nullptr)
            HandOutCanned(this, result);
        return finish(*fixedAnswer);
    }
    // The handlers rely on this and the next check: they read `args` and `call.args` up to `count`
    // without testing for null.
    if (count < 0 || (count > 0 && args == nullptr)) {
        problems.push_back(name + ": bad argument list");
        return finish(xlretInvCount);
    }
    for (int i = 0; i < count; ++i)
        if (args[i] == nullptr) {
            problems.push_back(name + ": null argument " + std::to_string(i));
            return finish(xlretInvXloper);
        }
    if (handler == nullptr) {
        problems.push_back(name + ": a call the add-in should not make");
        return finish(xlretInvXlfn);
    }
    return finish(handler->serve({this, handler->name, result, count, args, call}));
}

// The add-in's one call into Excel, in programs that link the add-in's code.
extern "C" VORBIX_REALIGN int VORBIX_STDCALL Excel4v(int xlfn, XLOPER* operRes, int count,
                                                     XLOPER* opers[]) {
    return ServeInstalledFake(xlfn, operRes, count, opers);
}

// Replaces the current fake without deleting it; null uninstalls it.
void InstallFakeExcel(FakeExcel* fake) {
    installed = fake;
}
FakeExcel* InstalledFakeExcel() {
    return installed;
}

int ServeInstalledFake(int xlfn, XLOPER* result, int count, XLOPER** args) {
    // Without a fake there is nowhere to record the call, so the failure code is the only trace.
    if (installed == nullptr)
        return xlretFailed;
    return installed->Serve(xlfn, result, count, args);
}

int ServeInstalledFake12(int xlfn, XLOPER12* result, int count, XLOPER12** args) {
    if (installed == nullptr)
        return xlretFailed;
    return installed->Serve12(xlfn, result, count, args);
}

// Rows and columns count from 0 and both ends belong to the rectangle: (0, 2, 1, 1) is the first
// three cells of the second column. The casts keep 16 bits of a row and 8 of a column, so column
// 256 would become 0.
XLOPER MakeSRef(int firstRow, int lastRow, int firstColumn, int lastColumn) {
    XLOPER oper{};
    oper.xltype = xltypeSRef;
    oper.val.sref.count = 1;
    oper.val.sref.ref.rwFirst = static_cast<uint16_t>(firstRow);
    oper.val.sref.ref.rwLast = static_cast<uint16_t>(lastRow);
    oper.val.sref.ref.colFirst = static_cast<uint8_t>(firstColumn);
    oper.val.sref.ref.colLast = static_cast<uint8_t>(lastColumn);
    return oper;
}

// Builds the reference with its table in `storage`, which `oper` points into. `ref` must outlive
// each use of `oper`, and a copied MultiRef would still point into the storage of the original.
void BuildMultiRef(MultiRef* ref, const std::vector<XLREF>& areas) {
    ref->areas = areas;
    // XLMREF already has room for one area, so this leaves one entry to spare. Assigning may move
    // the bytes, so the pointers are taken afterwards.
    ref->storage.assign(sizeof(XLMREF) + areas.size() * sizeof(XLREF), 0);
    auto* mref = reinterpret_cast<XLMREF*>(ref->storage.data());
    mref->count = static_cast<uint16_t>(areas.size());
    auto* table = ref->storage.data() + offsetof(XLMREF, reftbl);
    for (size_t i = 0; i < areas.size(); ++i)
        std::memcpy(table + i * sizeof(XLREF), &areas[i], sizeof(XLREF));
    ref->oper = XLOPER{};
    ref->oper.xltype = xltypeRef;
    ref->oper.val.mref.lpmref = mref;
    // The fake has a single sheet and never reads this number when it gathers the cells.
    ref->oper.val.mref.idSheet = 1;
}
