/*
 * Drives the add-in for tests through either of its two value interfaces and copies out what it
 * returns. The bottom layer, namespace raw, has two sets of bodies: on Windows they call addresses
 * looked up in a loaded library, elsewhere entry points linked into the process. The functions
 * above it build argument arrays, convert values where the chosen interface needs it, call raw,
 * and hand marked results back once they are read. On Windows LoadAddin must have succeeded before
 * an entry point is called, because loading fills the table of addresses and unloading clears it.
 * The interface choice and the counters are atomic and the result arena has a lock; the folder and
 * the hand-in flag are plain variables, to be set while no other thread loads.
 */
#include "host/addin_under_test.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "excel/xl_call12.h"
#include "host/fake_excel.h"
#include "host/oper12_convert.h"
#include "trace/paths.h"

namespace {

// Conversions of one call's arguments live as long as the call; results as long as the add-in's
// session, since a test may read one after making further calls.
std::mutex resultsLock;
// Received puts its converted results here and returns pointers to them; LoadAddin clears it, so
// such a pointer must not be read after the next successful load.
OperArena results;
// Raised before the call of xlAutoFree12, while freedResults is raised after it, so a give-back
// that does not return shows as a difference between the two.
std::atomic<int> markedResults{0};
std::atomic<int> freedResults{0};
std::atomic<AddinInterface> currentInterface{AddinInterface::kExcel4};
// Joined to the file name as it stands, so it must end with a separator. Only raw::Load reads it,
// so a change takes effect at the next load.
std::string placedFolder;
#ifdef _WIN32
bool handInExcel12 = false;
#else
bool handInExcel12 = true;
#endif

} // namespace

// The callback takes the result last and the fake takes it second, so the arguments are reordered
// here.
int VORBIX_STDCALL HostExcel12(int xlfn, int count, XLOPER12** args, XLOPER12* result) {
    return ServeInstalledFake12(xlfn, result, count, args);
}

// The raw entry points of the add-in, over the values of each interface; the calls below turn
// the tests' XLOPER values into those of the interface in use.
namespace raw {
int AutoOpen();
int AutoClose();
int AutoAdd();
int AutoRemove();
XLOPER* AutoRegister(XLOPER* procedure);
XLOPER* ManagerInfo(XLOPER* action);
XLOPER* Vorbix(XLOPER* const* args); // model and 28 inputs
XLOPER* VorbixSet(XLOPER* const* args);
XLOPER* Vorbixm(XLOPER* const* args);
XLOPER12* AutoRegister12(XLOPER12* procedure);
XLOPER12* ManagerInfo12(XLOPER12* action);
XLOPER12* Vorbix12(XLOPER12* const* args);
XLOPER12* VorbixSet12(XLOPER12* const* args);
XLOPER12* Vorbixm12(XLOPER12* const* args);
XLOPER12* VorbixRows12(XLOPER12* const* args);    // model, rows, allOutputs
XLOPER12* VorbixOutputs12(XLOPER12* const* args); // model and 28 inputs
XLOPER12* VorbixInfo12(XLOPER12* model);
void AutoFree12(XLOPER12* value);
void SetExcel12Entry();
bool Load(std::string* why);
void Unload();
} // namespace raw

#ifdef _WIN32

#include <cstdlib>

#include <direct.h>
#include <windows.h>

#include "trace/wide_path.h"

extern "C" {
// C linkage gives the counter the plain symbol that the assembly below increments; 32-bit Windows
// puts an underscore in front of it, hence _vx_stdcall_violations there.
unsigned int vx_stdcall_violations = 0;
}

#ifdef __i386__
// Pushes the arguments so that esp is 8 mod 16 at the call (4 mod 16 on entry to the callee),
// calls, and checks that the callee removed its arguments as a stdcall function must; each
// violation is counted in vx_stdcall_violations.
asm(R"(
    .text
    .globl _vx_call_misaligned
_vx_call_misaligned:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    movl 8(%ebp), %eax
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    andl $-16, %esp
    subl $16, %esp
    leal 8(,%ecx,4), %edx
    andl $15, %edx
    addl %edx, %esp
    movl %esp, %edi
1:
    testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:
    call *%eax
    cmpl %edi, %esp
    je 3f
    incl _vx_stdcall_violations
3:
    leal -8(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebp
    ret
)");
#endif

namespace {

HMODULE xll = nullptr;
// Never freed: it holds the handler that raw::Load installs, and a non-null value makes later
// loads skip that step.
HMODULE xlcall = nullptr;

// Addresses inside xll, valid only while it is loaded. Slots of exports that the build does not
// offer stay null, so the wrappers that use them may be called only where AddinOffersExcel12 is
// true.
struct Exports {
    FARPROC autoOpen, autoClose, autoAdd, autoRemove, autoRegister, managerInfo;
    FARPROC vorbix, vorbixSet, vorbixm;
    FARPROC autoRegister12, managerInfo12, autoFree12, vorbix12, vorbixSet12, vorbixm12, setEntry;
    FARPROC vorbixRows12, vorbixOutputs12, vorbixInfo12;
} exports{};

// Keeps the trailing separator, so file names can be appended directly: "c:\t\host.exe" has its
// last separator at index 4 and gives the first 5 characters, "c:\t\". Without a separator, npos +
// 1 wraps to 0 and the result is empty.
std::string ExeDirectory() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir = path;
    return dir.substr(0, dir.find_last_of("\\/") + 1);
}

int HandleExcel4v(int xlfn, XLOPER* result, int count, XLOPER** args) {
    return ServeInstalledFake(xlfn, result, count, args);
}

// Calls an export with `count` pointer-sized arguments (0, 1, 3, 4 or 29: the entry points'
// counts) and gives back its result register. An int result is its low 32 bits.
uintptr_t CallWords(FARPROC function, const uintptr_t* a, int count) {
#ifdef __i386__
    // The assembly reserves 16 bytes, then moves esp up by (8 + 4 * count) mod 16 so that the
    // pushes end at 8 mod 16. For 29 arguments that is 124 mod 16 = 12, and 12 - 116 = -104, which
    // is 8 mod 16. The reserve keeps this move, at most 12, below the saved registers. edi
    // remembers esp from before the pushes; a stdcall callee brings esp back to exactly that
    // value.
    return vx_call_misaligned(reinterpret_cast<const void*>(function), a, count);
#else
    // x86-64 has one calling convention, and Excel calls on a 16-byte aligned stack as the
    // compiler does; the arguments are pointers, the result comes back in rax.
    using W = uintptr_t;
    auto f = reinterpret_cast<void*>(function);
    // Each case casts to a function type with exactly that many words, since the compiler must
    // know the count to place the arguments in registers and on the stack. A new entry point with
    // another count needs its own case.
    switch (count) {
    case 0:
        return reinterpret_cast<W (*)()>(f)();
    case 1:
        return reinterpret_cast<W (*)(W)>(f)(a[0]);
    case 3:
        return reinterpret_cast<W (*)(W, W, W)>(f)(a[0], a[1], a[2]);
    case 4:
        return reinterpret_cast<W (*)(W, W, W, W)>(f)(a[0], a[1], a[2], a[3]);
    case 29:
        return reinterpret_cast<W (*)(W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W,
                                      W, W, W, W, W, W, W, W)>(f)(
            a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13],
            a[14], a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25],
            a[26], a[27], a[28]);
    default:
        std::abort(); // no entry point takes this many arguments
    }
#endif
}

template <class Oper> uintptr_t CallWith(FARPROC function, Oper* const* args, int count) {
    // Only the `count` words that CallWords passes are written: clearing the whole array
    // first cost a worksheet call more than some of its own steps.
    uintptr_t words[29];
    // count may be at most 29, the size of words; that is the model and 28 inputs.
    for (int i = 0; i < count; ++i)
        words[i] = reinterpret_cast<uintptr_t>(args[i]);
    return CallWords(function, words, count);
}

// The address of the parameter serves as an array of one, which CallWith reads before this
// function returns.
template <class Oper> Oper* CallOne(FARPROC function, Oper* arg) {
    return reinterpret_cast<Oper*>(CallWith(function, &arg, 1));
}

} // namespace

// The order matters: the fake XLCALL32.DLL and its handler come first, then the old add-in is
// released, its file copied if a folder is set, and the new one loaded and its exports looked up.
// Windows finds an already loaded module by its bare name, so the fake is in place even for an
// add-in loaded from another folder.
bool raw::Load(std::string* why) {
    const std::string dir = ExeDirectory();
    if (xlcall == nullptr) {
        // Loaded once and kept, so the handler survives the add-in's reloads.
        xlcall = LoadLibraryA((dir + "XLCALL32.DLL").c_str());
        if (xlcall == nullptr) {
            *why = "cannot load " + dir + "XLCALL32.DLL";
            return false;
        }
        using SetHandler = void(VORBIX_STDCALL*)(int (*)(int, XLOPER*, int, XLOPER**));
        auto set = reinterpret_cast<SetHandler>(
            reinterpret_cast<void*>(GetProcAddress(xlcall, "SetExcel4vHandler")));
        if (set == nullptr) {
            *why = "XLCALL32.DLL has no SetExcel4vHandler";
            return false;
        }
        set(HandleExcel4v);
    }
    // Must come before the copy and the load: Windows does not let the file of a loaded library be
    // overwritten, and loading a library that is still loaded only adds a reference and keeps its
    // old static data.
    raw::Unload();
    std::string file = dir + VORBIX_XLL_FILE;
    if (!placedFolder.empty()) {
        const std::string placed = placedFolder + VORBIX_XLL_FILE;
        // FALSE lets the copy replace the file left by an earlier load.
        if (!CopyFileW(WidePath(file.c_str()).c_str(), WidePath(placed.c_str()).c_str(), FALSE)) {
            *why = "cannot copy " + file + " to " + placed + " (error " +
                   std::to_string(GetLastError()) + ")";
            return false;
        }
        file = placed;
    }
    xll = LoadLibraryW(WidePath(file.c_str()).c_str());
    if (xll == nullptr) {
        *why = "cannot load " + file + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // Which exports a build has: every build the old interface's and the array functions'
    // (kArrays), VORBIX64 also the rest of the 2007+ interface (kExcel12).
    enum Needs { kAlways, kArrays, kExcel12 };
    // Ties each export's name to the slot that receives its address. A new export needs a slot in
    // Exports, a row here, and a name in the native AddinExports.
    struct Named {
        FARPROC* slot;
        const char* name;
        Needs excel12;
    } names[] = {{&exports.autoOpen, "xlAutoOpen", kAlways},
                 {&exports.autoClose, "xlAutoClose", kAlways},
                 {&exports.autoAdd, "xlAutoAdd", kAlways},
                 {&exports.autoRemove, "xlAutoRemove", kAlways},
                 {&exports.autoRegister, "xlAutoRegister", kAlways},
                 {&exports.managerInfo, "xlAddInManagerInfo", kAlways},
                 {&exports.vorbix, "Vorbix", kAlways},
                 {&exports.vorbixSet, "VorbixSet", kAlways},
                 {&exports.vorbixm, "Vorbixm", kAlways},
                 {&exports.autoRegister12, "xlAutoRegister12", kExcel12},
                 {&exports.managerInfo12, "xlAddInManagerInfo12", kExcel12},
                 {&exports.autoFree12, "xlAutoFree12", kArrays},
                 {&exports.vorbix12, "Vorbix12", kExcel12},
                 {&exports.vorbixSet12, "VorbixSet12", kExcel12},
                 {&exports.vorbixm12, "Vorbixm12", kExcel12},
                 {&exports.setEntry, "SetExcel12EntryPt", kArrays},
                 {&exports.vorbixRows12, "VorbixRows12", kArrays},
                 {&exports.vorbixOutputs12, "VorbixOutputs12", kArrays},
                 {&exports.vorbixInfo12, "VorbixInfo12", kArrays}};
    for (const Named& n : names) {
        // Only kExcel12 rows can be skipped; kArrays rows are as compulsory as kAlways ones. In a
        // 32-bit build the skipped slots keep the null that raw::Unload gave them.
        if (n.excel12 == kExcel12 && !AddinOffersExcel12())
            continue;
        *n.slot = GetProcAddress(xll, n.name);
        // A missing export fails the load, but the library stays loaded until the next raw::Load
        // or raw::Unload releases it.
        if (*n.slot == nullptr) {
            *why = std::string(VORBIX_XLL_FILE) + " does not export " + n.name;
            return false;
        }
    }
    // The result is ignored because the call also fails when the folder already exists, which is
    // the usual case after the first load.
    _mkdir("c:\\vorbix");
    return true;
}

// May be called repeatedly or with nothing loaded. Clearing both variables matters: the addresses
// point into code that may no longer be mapped, and a null xll is how AddinLibraryPath and
// AddinExports know that no add-in is loaded.
void raw::Unload() {
    if (xll != nullptr)
        FreeLibrary(xll);
    xll = nullptr;
    exports = Exports{};
}

void raw::SetExcel12Entry() {
    if (exports.setEntry != nullptr) {
        Excel12Proc entry = HostExcel12;
        // &entry is treated as an array of one pointer, so the word passed on is the address of
        // HostExcel12 itself, not that of the local variable.
        CallWith(exports.setEntry, reinterpret_cast<void* const*>(&entry), 1);
    }
}

std::string AddinModelDirectory() {
    return ModelDirectory();
}
std::string AddinLogPath() {
    return "c:\\vorbix.log";
}

// Empty while no add-in is loaded. With a placed folder this is the path of the copy, as the
// module itself is asked.
std::string AddinLibraryPath() {
    char path[MAX_PATH] = {};
    if (xll != nullptr)
        GetModuleFileNameA(xll, path, MAX_PATH);
    return path;
}

// Asks the loaded library, so it also answers for names that Exports has no slot for; false while
// nothing is loaded.
bool AddinExports(const std::string& procedure) {
    return xll != nullptr && GetProcAddress(xll, procedure.c_str()) != nullptr;
}

// Fixed by the build, not by looking at the library. It decides which exports raw::Load demands,
// which interfaces the tests are offered and which way CallVorbix12 goes.
bool AddinOffersExcel12() {
#if defined(_WIN64)
    return true;
#else
    return false;
#endif
}

bool AddinOffersArrayFunctions12() {
    return true;
}

int raw::AutoOpen() {
    // The cast drops the upper half of a 64-bit result register, which a function returning int
    // leaves undefined.
    return static_cast<int>(CallWords(exports.autoOpen, nullptr, 0));
}
int raw::AutoClose() {
    return static_cast<int>(CallWords(exports.autoClose, nullptr, 0));
}
int raw::AutoAdd() {
    return static_cast<int>(CallWords(exports.autoAdd, nullptr, 0));
}
int raw::AutoRemove() {
    return static_cast<int>(CallWords(exports.autoRemove, nullptr, 0));
}
XLOPER* raw::AutoRegister(XLOPER* procedure) {
    return CallOne(exports.autoRegister, procedure);
}
XLOPER* raw::ManagerInfo(XLOPER* action) {
    return CallOne(exports.managerInfo, action);
}
XLOPER* raw::Vorbix(XLOPER* const* args) {
    // The count must equal the number of the export's parameters: a 32-bit stdcall callee removes
    // its own number of arguments, and a difference would be counted in vx_stdcall_violations.
    return reinterpret_cast<XLOPER*>(CallWith(exports.vorbix, args, 29));
}
XLOPER* raw::VorbixSet(XLOPER* const* args) {
    return reinterpret_cast<XLOPER*>(CallWith(exports.vorbixSet, args, 4));
}
XLOPER* raw::Vorbixm(XLOPER* const* args) {
    return reinterpret_cast<XLOPER*>(CallWith(exports.vorbixm, args, 3));
}
XLOPER12* raw::AutoRegister12(XLOPER12* procedure) {
    return CallOne(exports.autoRegister12, procedure);
}
XLOPER12* raw::ManagerInfo12(XLOPER12* action) {
    return CallOne(exports.managerInfo12, action);
}
XLOPER12* raw::Vorbix12(XLOPER12* const* args) {
    return reinterpret_cast<XLOPER12*>(CallWith(exports.vorbix12, args, 29));
}
XLOPER12* raw::VorbixSet12(XLOPER12* const* args) {
    return reinterpret_cast<XLOPER12*>(CallWith(exports.vorbixSet12, args, 4));
}
XLOPER12* raw::Vorbixm12(XLOPER12* const* args) {
    return reinterpret_cast<XLOPER12*>(CallWith(exports.vorbixm12, args, 3));
}
XLOPER12* raw::VorbixRows12(XLOPER12* const* args) {
    return reinterpret_cast<XLOPER12*>(CallWith(exports.vorbixRows12, args, 3));
}
XLOPER12* raw::VorbixOutputs12(XLOPER12* const* args) {
    return reinterpret_cast<XLOPER12*>(CallWith(exports.vorbixOutputs12, args, 29));
}
XLOPER12* raw::VorbixInfo12(XLOPER12* model) {
    return CallOne(exports.vorbixInfo12, model);
}
void raw::AutoFree12(XLOPER12* value) {
    // The export returns nothing, so the pointer that CallOne makes from the result register has
    // no meaning and is dropped.
    CallOne(exports.autoFree12, value);
}

#else // native: the entry points are linked in-process

#include <cstdlib>
#include <set>

#include "addin/addin_settings.h"
#include "addin/cache/net_cache.h"
#include "addin/cache/trace_flag.h"
#include "addin/functions/entry_points.h"
#include "excel/xl_call12.h"

namespace {

// Made once per process, so reloads keep the same directory and the model files written there.
// mkdtemp replaces the X's in pattern and returns it, or null on failure, when "/tmp/" is used
// instead.
const std::string& NativeModelDirectory() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/vx_models_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp") + "/";
    }();
    return dir;
}

} // namespace

// The linked-in code keeps its static data for the whole process, so what a new process would
// start without is reset here by hand before the attach step runs. This load has no way to fail,
// so the reason argument is unused.
bool raw::Load(std::string*) {
    SetSettingsFolder(placedFolder);
    for (int slot = 0; slot < kNetSlotCount; ++slot)
        if (NetCache[slot].namelen != 0)
            UnloadNet(slot);
    iNext = 0;
    iTrace = 0;
    SetModelDirectory(NativeModelDirectory().c_str());
    LibraryAttach();
    return true;
}

// Nothing to release in-process: the entry points stay callable, and the state is reset by the
// next raw::Load instead.
void raw::Unload() {}

void raw::SetExcel12Entry() {
    SetExcel12EntryPt(HostExcel12);
}

std::string AddinModelDirectory() {
    return ModelDirectory();
}
std::string AddinLogPath() {
    const char* path = LogFilePath();
    // A std::string must not be built from a null pointer, so a missing path becomes an empty
    // text.
    return path != nullptr ? path : "";
}
std::string AddinLibraryPath() {
    // A fixed name for callers to compare with; nothing is loaded from it.
    return "/opt/vorbix/VORBIX32.xll";
}

bool AddinExports(const std::string& procedure) {
    // There is no library to ask, so the names are listed by hand, the same 19 as in the Windows
    // table. The match is case-sensitive, and the answer does not depend on a load.
    static const std::set<std::string> names = {"xlAutoOpen",
                                                "xlAutoClose",
                                                "xlAutoAdd",
                                                "xlAutoRemove",
                                                "xlAutoRegister",
                                                "xlAddInManagerInfo",
                                                "Vorbix",
                                                "VorbixSet",
                                                "Vorbixm",
                                                "xlAutoRegister12",
                                                "xlAddInManagerInfo12",
                                                "xlAutoFree12",
                                                "Vorbix12",
                                                "VorbixSet12",
                                                "Vorbixm12",
                                                "SetExcel12EntryPt",
                                                "VorbixRows12",
                                                "VorbixOutputs12",
                                                "VorbixInfo12"};
    return names.count(procedure) != 0;
}

bool AddinOffersExcel12() {
    return true;
}

bool AddinOffersArrayFunctions12() {
    return true;
}

int raw::AutoOpen() {
    return xlAutoOpen();
}
int raw::AutoClose() {
    return xlAutoClose();
}
int raw::AutoAdd() {
    return xlAutoAdd();
}
int raw::AutoRemove() {
    return xlAutoRemove();
}
XLOPER* raw::AutoRegister(XLOPER* procedure) {
    return xlAutoRegister(procedure);
}
XLOPER* raw::ManagerInfo(XLOPER* action) {
    return xlAddInManagerInfo(action);
}
XLOPER* raw::Vorbix(XLOPER* const* a) {
    // The leading :: picks the linked-in entry point rather than this wrapper of the same name.
    return ::Vorbix(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
                    a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23],
                    a[24], a[25], a[26], a[27], a[28]);
}
XLOPER* raw::VorbixSet(XLOPER* const* a) {
    return ::VorbixSet(a[0], a[1], a[2], a[3]);
}
XLOPER* raw::Vorbixm(XLOPER* const* a) {
    return ::Vorbixm(a[0], a[1], a[2]);
}
XLOPER12* raw::AutoRegister12(XLOPER12* procedure) {
    return xlAutoRegister12(procedure);
}
XLOPER12* raw::ManagerInfo12(XLOPER12* action) {
    return xlAddInManagerInfo12(action);
}
XLOPER12* raw::Vorbix12(XLOPER12* const* a) {
    return ::Vorbix12(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                      a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22],
                      a[23], a[24], a[25], a[26], a[27], a[28]);
}
XLOPER12* raw::VorbixSet12(XLOPER12* const* a) {
    return ::VorbixSet12(a[0], a[1], a[2], a[3]);
}
XLOPER12* raw::Vorbixm12(XLOPER12* const* a) {
    return ::Vorbixm12(a[0], a[1], a[2]);
}
XLOPER12* raw::VorbixRows12(XLOPER12* const* a) {
    return ::VorbixRows12(a[0], a[1], a[2]);
}
XLOPER12* raw::VorbixOutputs12(XLOPER12* const* a) {
    return ::VorbixOutputs12(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                             a[11], a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20],
                             a[21], a[22], a[23], a[24], a[25], a[26], a[27], a[28]);
}
XLOPER12* raw::VorbixInfo12(XLOPER12* model) {
    return ::VorbixInfo12(model);
}
void raw::AutoFree12(XLOPER12* value) {
    xlAutoFree12(value);
}

#endif

namespace {

bool Using12() {
    return currentInterface.load() == AddinInterface::kExcel12;
}

// A result of the 2007+ interface in the old form for the tests; a result marked xlbitDLLFree
// is given back to the add-in at once, as Excel does once it has read it.
XLOPER* Received(XLOPER12* result) {
    if (result == nullptr)
        return nullptr;
    XLOPER* old;
    {
        // The lock covers only the conversion into the shared arena; it is released before the
        // add-in is called again, so threads do not wait for one another's xlAutoFree12.
        std::lock_guard<std::mutex> hold(resultsLock);
        old = results.ToOld(result);
    }
    // Comes after the conversion because the add-in may release the record and all it points to;
    // result must not be touched once it is given back.
    if ((result->xltype & xlbitDLLFree) != 0) {
        ++markedResults;
        raw::AutoFree12(result);
        ++freedResults;
    }
    return old;
}

// Calls an entry of `count` arguments through the interface in use.
XLOPER* CallEntry(XLOPER* (*old)(XLOPER* const*), XLOPER12* (*wide)(XLOPER12* const*),
                  XLOPER* const* args, int count) {
    // On the old interface nothing is converted, locked or counted: the caller gets the add-in's
    // own pointer.
    if (!Using12())
        return old(args);
    // Lives until the return expression is finished, so the converted arguments stay valid through
    // the call and through the reading of its result.
    OperArena arena;
    XLOPER12* converted[29] = {};
    for (int i = 0; i < count; ++i)
        converted[i] = arena.To12(args[i]);
    return Received(wide(converted));
}

XLOPER* MissingValue() {
    // One value shared by all calls and threads, so it must not be written to.
    static XLOPER missing = [] {
        XLOPER m{};
        m.xltype = xltypeMissing;
        return m;
    }();
    return &missing;
}

} // namespace

std::vector<AddinInterface> AddinInterfaces() {
    if (AddinOffersExcel12())
        return {AddinInterface::kExcel4, AddinInterface::kExcel12};
    return {AddinInterface::kExcel4};
}

std::string InterfaceName(AddinInterface which) {
    return which == AddinInterface::kExcel12 ? "Excel12" : "Excel4";
}

void UseInterface(AddinInterface which) {
    currentInterface.store(which);
}

void HandInExcel12(bool handIn) {
    // LoadAddin is where the flag is acted on, so a change does not reach an add-in that is
    // already loaded.
    handInExcel12 = handIn;
}

bool HandsInExcel12() {
    return handInExcel12;
}

DllFreeCounts TakeDllFreeCounts() {
    // Each exchange reads and clears in one step, so no increment is lost. The two are separate,
    // though: a look while another thread is between its increments gives {1, 0} and the next look
    // {0, 1}, so compare them only when no calls are running.
    return {markedResults.exchange(0), freedResults.exchange(0)};
}

XLOPER12* CallVorbix12Raw(XLOPER12* const* args) {
    return raw::Vorbix12(args);
}

bool CallVorbix12Direct(XLOPER12* const* args, XLOPER12* copy) {
    XLOPER12* result = raw::Vorbix12(args);
    if (result == nullptr)
        return false;
    // As Excel reads a result: its type, then the value that the type names. A copy of the whole
    // record in wide loads would wait for the add-in's narrower stores of it to complete.
    const uint32_t type = result->xltype;
    // The copy loses the mark so that nobody gives it back a second time: a number arriving as
    // 0x4001 (xltypeNum with xlbitDLLFree) is stored as 0x0001.
    copy->xltype = type & ~static_cast<uint32_t>(xlbitDLLFree);
    if ((type & ~static_cast<uint32_t>(xlbitDLLFree | xlbitXLFree)) == xltypeNum)
        copy->val.num = result->val.num;
    else
        copy->val = result->val;
    if ((type & xlbitDLLFree) != 0) {
        ++markedResults;
        raw::AutoFree12(result);
        ++freedResults;
    }
    return true;
}

// The host's callback is handed in after each load, before the caller can reach xlAutoOpen,
// because a newly loaded library knows nothing of the earlier one. Old results are dropped only
// when the load succeeds; a failed one leaves them in place.
bool LoadAddin(std::string* why) {
    if (!raw::Load(why))
        return false;
    if (handInExcel12 && AddinOffersArrayFunctions12())
        raw::SetExcel12Entry();
    std::lock_guard<std::mutex> hold(resultsLock);
    results.Clear();
    return true;
}

// Leaves the result arena alone, so results already converted by Received can still be read until
// the next load.
void UnloadAddin() {
    raw::Unload();
}

void PlaceAddinIn(const std::string& folder) {
    placedFolder = folder;
}

int AutoOpen() {
    return raw::AutoOpen();
}
int AutoClose() {
    return raw::AutoClose();
}
int AutoAdd() {
    return raw::AutoAdd();
}
int AutoRemove() {
    return raw::AutoRemove();
}

XLOPER* AutoRegister(XLOPER* procedure) {
    // Lambdas without captures turn into the plain function pointers that CallEntry takes; they
    // unpack its argument array for entry points of a single argument.
    return CallEntry([](XLOPER* const* a) { return raw::AutoRegister(a[0]); },
                     [](XLOPER12* const* a) { return raw::AutoRegister12(a[0]); }, &procedure, 1);
}

XLOPER* AddInManagerInfo(XLOPER* action) {
    return CallEntry([](XLOPER* const* a) { return raw::ManagerInfo(a[0]); },
                     [](XLOPER12* const* a) { return raw::ManagerInfo12(a[0]); }, &action, 1);
}

XLOPER* CallVorbix(XLOPER* model, const std::vector<XLOPER*>& inputs) {
    XLOPER* args[29];
    args[0] = model;
    // Two inputs fill args[1] and args[2], and args[3] to args[28] become missing values. Inputs
    // after the 28th are ignored, and a null among those given is passed on rather than replaced.
    for (size_t i = 0; i < 28; ++i)
        args[i + 1] = i < inputs.size() ? inputs[i] : MissingValue();
    return CallEntry(raw::Vorbix, raw::Vorbix12, args, 29);
}

XLOPER* CallVorbixSet(XLOPER* arg1, XLOPER* arg2, XLOPER* arg3, XLOPER* arg4) {
    XLOPER* args[4] = {arg1, arg2, arg3, arg4};
    return CallEntry(raw::VorbixSet, raw::VorbixSet12, args, 4);
}

XLOPER* CallVorbixm(XLOPER* model, XLOPER* arg2, XLOPER* arg3) {
    XLOPER* args[3] = {model, arg2, arg3};
    return CallEntry(raw::Vorbixm, raw::Vorbixm12, args, 3);
}

namespace {

// A name as Excel hands a text to the 2007+ interface: its length, then its UTF-16 units.
std::vector<XCHAR> CountedWide(const std::u16string& name) {
    // "abc" becomes four units: 3, 'a', 'b', 'c'. There is no closing zero, and the length must
    // fit in one XCHAR.
    std::vector<XCHAR> counted(name.size() + 1);
    counted[0] = static_cast<XCHAR>(name.size());
    std::copy(name.begin(), name.end(), counted.begin() + 1);
    return counted;
}

} // namespace

// Goes to Vorbixm12 whatever UseInterface has chosen, so the build must offer the 2007+ interface.
// The model value only borrows the buffer of counted, which therefore has to outlive the call.
XLOPER* CallVorbixmWide(const std::u16string& name) {
    std::vector<XCHAR> counted = CountedWide(name);
    XLOPER12 model{};
    model.xltype = xltypeStr;
    model.val.str = counted.data();
    XLOPER12 missing{};
    missing.xltype = xltypeMissing;
    XLOPER12* args[3] = {&model, &missing, &missing};
    return Received(raw::Vorbixm12(args));
}

XLOPER* CallVorbixWide(const std::u16string& name, const std::vector<double>& inputs) {
    std::vector<XCHAR> counted = CountedWide(name);
    XLOPER12 model{};
    model.xltype = xltypeStr;
    model.val.str = counted.data();
    XLOPER12 missing{};
    missing.xltype = xltypeMissing;
    // Sized in full before any address is taken: growing it later could move the elements and
    // leave args pointing at freed memory.
    std::vector<XLOPER12> numbers(inputs.size());
    XLOPER12* args[29] = {&model};
    for (size_t i = 0; i < 28; ++i) {
        // Missing is the default, replaced below only where a number was given; inputs after the
        // 28th are never passed.
        args[i + 1] = &missing;
        if (i < inputs.size()) {
            numbers[i].xltype = xltypeNum;
            numbers[i].val.num = inputs[i];
            args[i + 1] = &numbers[i];
        }
    }
    return Received(raw::Vorbix12(args));
}

namespace {

ResultCell CopyCell(const XLOPER12& value) {
    ResultCell cell;
    // Ownership bits are removed first, as a type that still carried one would match no case
    // below.
    cell.type = value.xltype & ~static_cast<uint32_t>(xlbitXLFree | xlbitDLLFree);
    switch (cell.type) {
    case xltypeNum:
        cell.num = value.val.num;
        break;
    case xltypeErr:
        cell.err = value.val.err;
        break;
    case xltypeStr:
        cell.text = value.val.str != nullptr ? NarrowText(value.val.str) : std::string();
        break;
    // Other types, such as booleans and empty cells, keep their type but no value.
    default:
        break;
    }
    return cell;
}

// Copies a result out and gives it back if it is marked, as Excel does once it has read it.
ArrayResult ReceivedArray(XLOPER12* result) {
    // For a null result this goes back as built, with null still true and no cells.
    ArrayResult out;
    if (result == nullptr)
        return out;
    out.null = false;
    const uint32_t type = result->xltype & ~static_cast<uint32_t>(xlbitXLFree | xlbitDLLFree);
    if (type == xltypeMulti) {
        out.array = true;
        out.rows = result->val.array.rows;
        out.columns = result->val.array.columns;
        // Multiplied in 64 bits: a full sheet of 1,048,576 rows by 16,384 columns is
        // 17,179,869,184 cells, too many for 32 bits.
        const int64_t count = int64_t{out.rows} * out.columns;
        // An array without cells, or without a pointer to them, keeps its stated rows and columns
        // while cells stays empty.
        if (count > 0 && result->val.array.lparray != nullptr) {
            out.cells.reserve(static_cast<size_t>(count));
            // Row r, column c is at r * columns + c; in a 2 by 3 array the second row starts at
            // index 3.
            for (int64_t i = 0; i < count; ++i)
                out.cells.push_back(CopyCell(result->val.array.lparray[i]));
        }
    } else {
        out.rows = out.columns = 1;
        out.cells.push_back(CopyCell(*result));
    }
    // Last of all, since every cell and text must be copied before the add-in may free them.
    if ((result->xltype & xlbitDLLFree) != 0) {
        out.marked = true;
        ++markedResults;
        raw::AutoFree12(result);
        ++freedResults;
    }
    return out;
}

XLOPER12* Missing12() {
    static XLOPER12 missing = [] {
        XLOPER12 m{};
        m.xltype = xltypeMissing;
        return m;
    }();
    return &missing;
}

// The model and 28 inputs, those not given left out.
std::vector<XLOPER12*> ArgumentList12(XLOPER12* model, const std::vector<XLOPER12*>& inputs) {
    // Starts with every place missing and overwrites only the given ones, so a null entry stays
    // null and inputs past the 28th are dropped.
    std::vector<XLOPER12*> args(29, Missing12());
    args[0] = model;
    for (size_t i = 0; i < 28 && i < inputs.size(); ++i)
        args[i + 1] = inputs[i];
    return args;
}

} // namespace

ArrayResult CallVorbixRows12(XLOPER12* model, XLOPER12* rows, XLOPER12* allOutputs) {
    XLOPER12* args[3] = {model, rows, allOutputs};
    return ReceivedArray(raw::VorbixRows12(args));
}

ArrayResult CallVorbixOutputs12(XLOPER12* model, const std::vector<XLOPER12*>& inputs) {
    // The temporary argument list lives to the end of this whole expression, so it covers both the
    // call and the copying of its result.
    return ReceivedArray(raw::VorbixOutputs12(ArgumentList12(model, inputs).data()));
}

ArrayResult CallVorbixInfo12(XLOPER12* model) {
    return ReceivedArray(raw::VorbixInfo12(model));
}

ArrayResult CallVorbix12(XLOPER12* model, const std::vector<XLOPER12*>& inputs) {
    const std::vector<XLOPER12*> args = ArgumentList12(model, inputs);
    // The build decides here, not UseInterface, so this stays on the 2007+ interface even while
    // kExcel4 is chosen.
    if (AddinOffersExcel12())
        return ReceivedArray(raw::Vorbix12(args.data()));
    // The old interface: arguments and result through the old form.
    OperArena arena;
    XLOPER* old[29];
    for (int i = 0; i < 29; ++i)
        old[i] = arena.ToOld(args[i]);
    // The result is widened inside the local arena and copied out by ReceivedArray before that
    // arena is destroyed.
    return ReceivedArray(arena.To12(raw::Vorbix(old)));
}

XLOPER12* RawVorbix12(XLOPER12* const* args) {
    return raw::Vorbix12(args);
}
XLOPER12* RawVorbixRows12(XLOPER12* const* args) {
    return raw::VorbixRows12(args);
}
// Not counted: results given back here do not appear in TakeDllFreeCounts.
void GiveBack12(XLOPER12* result) {
    raw::AutoFree12(result);
}
