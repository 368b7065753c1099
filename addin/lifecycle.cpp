// The add-in's life as Windows and Excel drive it, in the order they call in:
//   LibraryAttach       Windows attaches the library to Excel's process (DllMain);
//   xlAutoOpen          Excel opens the add-in and the three worksheet functions are registered;
//   xlAutoRegister      Excel asks for one worksheet function by name;
//   xlAutoAdd           the user adds the add-in in the add-in manager: the greeting;
//   xlAddInManagerInfo  the add-in manager asks for the add-in's long name;
//   xlAutoRemove        the user removes it in the add-in manager: the farewell;
//   xlAutoClose         Excel closes the add-in and the worksheet functions' names are deleted
//                       (VORBIX64 also drops the cache's networks);
//   LibraryDetach       Windows unloads the library from a process that goes on (VORBIX64 gives
//                       back what its threads kept).
// VORBIX64.xll registers the functions through the 2007+ interface (Excel12v) when Excel offers
// it, with VorbixRows, VorbixOutputs and VorbixInfo besides, and answers xlAutoRegister12,
// xlAddInManagerInfo12 and xlAutoFree12 (arrays too) as well. VORBIX32.xll registers its three
// functions through the old interface as ever, and where Excel offers the 2007+ interface the
// three array functions through it too (and answers xlAutoFree12).
// VORBIX32 does nothing when the library is detached: Windows reclaims the process's memory.
#include "addin/addin_settings.h"
#include "addin/cache/failed_loads.h"
#include "addin/cache/net_cache.h"
#include "addin/cache/net_lease.h"
#include "addin/cache/trace_flag.h"
#include "addin/functions/array_result12.h"
#include "addin/functions/entry_points.h"
#include "addin/functions/excel_api.h"
#include "addin/greeting.h"
#include "addin/reg_table.h"
#include "addin/registration.h"
#include "excel/ansi_text.h"
#include "excel/counted_string.h"
#include "excel/missing_arg.h"
#include "excel/oper_pool.h"
#include "excel/realign.h"
#include "excel/xl_call.h"
#include "excel/xl_call12.h"
#include "trace/log.h"

#include <cstring>
#include <string>

namespace {

// Alert type 2: an information box with an OK button.
constexpr int kAlertInformation = 2;

// Action 1 of the add-in manager asks for the add-in's long name.
constexpr int16_t kActionLongName = 1;

XLOPER openModuleName;
XLOPER registerModuleName;
XLOPER registerResult;

unsigned char farewell[] = " You have just removed VORBIX32.XLL!";

const unsigned char longName[] = "\x16"
                                 "Vorbix  Standalone DLL";
XLOPER actionValue;
XLOPER managerResult;

XLOPER12 openModuleName12;
XLOPER12 registerModuleName12;
XLOPER12 registerResult12;
XLOPER12 actionValue12;
XLOPER12 managerResult12;

const XCHAR longName12[] = u"\x16"
                           u"Vorbix  Standalone DLL";

// Said when the 64-bit add-in finds no Excel12v: it still works, through the old interface.
unsigned char noExcel12[] =
    " VORBIX64.XLL found no MdCallBack12 in this program: Vorbix, Vorbixm and VorbixSet are "
    "registered through the old interface, without multithreaded recalculation.";

// The alert about VORBIX.ini: a placeholder byte, up to 255 characters, a NUL.
unsigned char settingsAlert[1 + 255 + 1];

// Reads VORBIX.ini the first time the add-in opens after it is loaded, and says which of its
// values are refused.
void ReadSettings() {
    const std::string alert = ReadSettingsOnce();
    if (alert.empty())
        return;
    const std::size_t length = alert.size() < 255 ? alert.size() : 255;
    settingsAlert[0] = ' ';
    std::memcpy(settingsAlert + 1, alert.data(), length);
    settingsAlert[1 + length] = '\0';
    XlCall(xlcAlert, nullptr, 2, NewStrOper(settingsAlert), NewIntOper(kAlertInformation));
}

// A module name that Excel has not (yet) filled must not look like a value it owns.
template <class Oper> void ClearModuleName(Oper* name) {
    name->xltype = xltypeNil;
    name->val.str = nullptr;
}

// Registers the three functions through Excel12v; false (nothing done) without an entry.
bool RegisterAll12() {
    if (FindExcel12EntryPt() == nullptr)
        return false;
    ClearModuleName(&openModuleName12);
    XlCall12(xlGetName, &openModuleName12, 0);
    for (const RegFunction& function : RegTable)
        RegisterFunction12(&openModuleName12, function);
    XlCall12(xlFree, nullptr, 1, &openModuleName12);
    return true;
}

// Registers the functions of the 2007+ interface alone through it (VORBIX32, after its three
// functions went through the old one); nothing without an entry.
void RegisterArrayFunctions12() {
    if (FindExcel12EntryPt() == nullptr)
        return;
    ClearModuleName(&openModuleName12);
    XlCall12(xlGetName, &openModuleName12, 0);
    for (const RegFunction& function : RegTable) {
        if (!OffersInterface(function, RegInterface::kOld))
            RegisterFunction12(&openModuleName12, function);
    }
    XlCall12(xlFree, nullptr, 1, &openModuleName12);
}

} // namespace

void LibraryAttach() {
    PrepareRegTable();
    RemoveLogFile();
    // A fresh "process" of the native build: the calling thread lets go of the networks and
    // scratch it held (in a real process it holds none yet).
    if constexpr (kThreadedCache) {
        ReleaseThreadState();
        ForgetFailedLoad(nullptr);
    }
    EmptyNetCache();
    // In a real process these already hold their load-time values; the native build calls this
    // again to start a fresh "process", which must not inherit them.
    OperPoolReset();
    ForgetExcel12EntryPt();
    ForgetSettingsRead();
    iNext = 0;
    iTrace = 0;
}

extern "C" VORBIX_REALIGN int VORBIX_STDCALL xlAutoOpen() {
    ReadSettings();
    if (kOffersExcel12) {
        if (RegisterAll12())
            return 1;
        XlCall(xlcAlert, nullptr, 2, NewStrOper(noExcel12), NewIntOper(kAlertInformation));
    }
    ClearModuleName(&openModuleName);
    XlCall(xlGetName, &openModuleName, 0);
    for (const RegFunction& function : RegTable) {
        if (OffersInterface(function, RegInterface::kOld))
            RegisterFunction(&openModuleName, function);
    }
    XlCall(xlFree, nullptr, 1, &openModuleName);
    if (!kOffersExcel12)
        RegisterArrayFunctions12();
    return 1;
}

extern "C" VORBIX_REALIGN XLOPER* VORBIX_STDCALL xlAutoRegister(XLOPER* procedure) {
    registerResult.xltype = xltypeErr;
    registerResult.val.err = xlerrValue;
    // Excel always passes a text; anything else is answered without reading val.str.
    if (procedure == nullptr || procedure->xltype != xltypeStr || procedure->val.str == nullptr) {
        return &registerResult;
    }
    for (const RegFunction& function : RegTable) {
        if (!OffersInterface(function, RegInterface::kOld) ||
            PStrEqualNoCase(function.procedure, procedure->val.str) != 0)
            continue;
        // The module name comes first: every call into Excel empties the pool of temporary
        // values that the registration's texts are about to take.
        ClearModuleName(&registerModuleName);
        XlCall(xlGetName, &registerModuleName, 0);
        RegisterFunction(&registerModuleName, function);
        XlCall(xlFree, nullptr, 1, &registerModuleName);
        break;
    }
    return &registerResult;
}

extern "C" VORBIX_REALIGN int VORBIX_STDCALL xlAutoAdd() {
    // __DATE__ pads a one-digit day with a blank ("Feb  8 1997"), which keeps the message at
    // 79 characters on every day of the month.
    char greeting[kGreetingBytes];
    FormatGreeting(greeting, __DATE__, __TIME__);
    XlCall(xlcAlert, nullptr, 2, NewStrOper(reinterpret_cast<unsigned char*>(greeting)),
           NewIntOper(kAlertInformation));
    return 1;
}

extern "C" VORBIX_REALIGN XLOPER* VORBIX_STDCALL xlAddInManagerInfo(XLOPER* action) {
    int code = XlCall(xlCoerce, &actionValue, 2, OrMissing(action), NewIntOper(xltypeInt));
    // After a failed coercion the action value still holds an earlier integer: not used.
    if (code == xlretSuccess && actionValue.xltype == xltypeInt &&
        actionValue.val.w == kActionLongName) {
        managerResult.xltype = xltypeStr;
        managerResult.val.str = const_cast<unsigned char*>(longName);
    } else {
        managerResult.xltype = xltypeErr;
        managerResult.val.err = xlerrValue;
    }
    return &managerResult;
}

extern "C" VORBIX_REALIGN int VORBIX_STDCALL xlAutoRemove() {
    XlCall(xlcAlert, nullptr, 2, NewStrOper(farewell), NewIntOper(kAlertInformation));
    return 1;
}

extern "C" VORBIX_REALIGN int VORBIX_STDCALL xlAutoClose() {
    for (const RegFunction& function : RegTable) {
        if (OffersInterface(function, RegInterface::kOld))
            XlCall(xlfSetName, nullptr, 1, NewStrOper(function.functionText));
    }
    // The functions of the 2007+ interface alone were registered only where it is offered.
    if (FindExcel12EntryPt() != nullptr) {
        for (const RegFunction& function : RegTable) {
            if (!OffersInterface(function, RegInterface::kOld))
                XlCall12(xlfSetName, nullptr, 1, NewStrOper12(function.functionText));
        }
    }
    // VORBIX64 lets go of its networks: a closed add-in is often unloaded next. A network a
    // thread still holds goes at that thread's next call, its end or the library's unload.
    if constexpr (kThreadedCache) {
        for (int slot = 0; slot < kNetSlotCount; ++slot)
            UnloadNet(slot);
    }
    return 1;
}

void LibraryDetach() {
    if constexpr (kThreadedCache) {
        for (int slot = 0; slot < kNetSlotCount; ++slot)
            UnloadNet(slot);
        ReleaseEveryThreadState();
        ForgetFailedLoad(nullptr);
    }
}

extern "C" VORBIX_REALIGN XLOPER12* VORBIX_STDCALL xlAutoRegister12(XLOPER12* procedure) {
    registerResult12.xltype = xltypeErr;
    registerResult12.val.err = xlerrValue;
    if (procedure == nullptr || procedure->xltype != xltypeStr || procedure->val.str == nullptr)
        return &registerResult12;
    // The name in the ANSI code page, compared as the old interface compares it; a name that has
    // no ANSI form is no procedure of the add-in.
    NameBuffer name;
    const int length = WideToAnsi(procedure->val.str + 1, procedure->val.str[0], name.bytes + 1,
                                  static_cast<int>(sizeof name.bytes) - 1);
    if (length < 0)
        return &registerResult12;
    name.bytes[0] = static_cast<unsigned char>(length);
    for (const RegFunction& function : RegTable) {
        if (PStrEqualNoCase(function.procedure12, name.bytes) != 0)
            continue;
        ClearModuleName(&registerModuleName12);
        XlCall12(xlGetName, &registerModuleName12, 0);
        RegisterFunction12(&registerModuleName12, function);
        XlCall12(xlFree, nullptr, 1, &registerModuleName12);
        break;
    }
    return &registerResult12;
}

extern "C" VORBIX_REALIGN XLOPER12* VORBIX_STDCALL xlAddInManagerInfo12(XLOPER12* action) {
    int code = XlCall12(xlCoerce, &actionValue12, 2, OrMissing12(action), NewIntOper12(xltypeInt));
    if (code == xlretSuccess && actionValue12.xltype == xltypeInt &&
        actionValue12.val.w == kActionLongName) {
        managerResult12.xltype = xltypeStr;
        managerResult12.val.str = const_cast<XCHAR*>(longName12);
    } else {
        managerResult12.xltype = xltypeErr;
        managerResult12.val.err = xlerrValue;
    }
    return &managerResult12;
}

extern "C" VORBIX_REALIGN void VORBIX_STDCALL xlAutoFree12(XLOPER12* value) {
    if (IsArrayResult12(value))
        FreeArrayResult12(value);
    else
        FreeResult12(value);
}
