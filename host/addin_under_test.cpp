#include "host/addin_under_test.h"

#include "host/fake_excel.h"
#include "trace/paths.h"

#ifdef _WIN32

#include <cstdlib>

#include <direct.h>
#include <windows.h>

extern "C" {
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
HMODULE xlcall = nullptr;

struct Exports {
    FARPROC autoOpen, autoClose, autoAdd, autoRemove, autoRegister, managerInfo;
    FARPROC vorbix, vorbixSet, vorbixm;
} exports{};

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
    return vx_call_misaligned(reinterpret_cast<const void*>(function), a, count);
#else
    // x86-64 has one calling convention, and Excel calls on a 16-byte aligned stack as the
    // compiler does; the arguments are pointers, the result comes back in rax.
    using W = uintptr_t;
    auto f = reinterpret_cast<void*>(function);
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

uintptr_t Call(FARPROC function, std::initializer_list<const void*> args) {
    uintptr_t words[29] = {};
    int n = 0;
    for (const void* arg : args)
        words[n++] = reinterpret_cast<uintptr_t>(arg);
    return CallWords(function, words, n);
}

XLOPER* AsOper(uintptr_t word) {
    return reinterpret_cast<XLOPER*>(word);
}

} // namespace

bool LoadAddin(std::string* why) {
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
    UnloadAddin();
    xll = LoadLibraryA((dir + VORBIX_XLL_FILE).c_str());
    if (xll == nullptr) {
        *why = "cannot load " + dir + VORBIX_XLL_FILE + " (error " +
               std::to_string(GetLastError()) + ")";
        return false;
    }
    struct Named {
        FARPROC* slot;
        const char* name;
    } names[] = {{&exports.autoOpen, "xlAutoOpen"},
                 {&exports.autoClose, "xlAutoClose"},
                 {&exports.autoAdd, "xlAutoAdd"},
                 {&exports.autoRemove, "xlAutoRemove"},
                 {&exports.autoRegister, "xlAutoRegister"},
                 {&exports.managerInfo, "xlAddInManagerInfo"},
                 {&exports.vorbix, "Vorbix"},
                 {&exports.vorbixSet, "VorbixSet"},
                 {&exports.vorbixm, "Vorbixm"}};
    for (const Named& n : names) {
        *n.slot = GetProcAddress(xll, n.name);
        if (*n.slot == nullptr) {
            *why = std::string(VORBIX_XLL_FILE) + " does not export " + n.name;
            return false;
        }
    }
    _mkdir("c:\\vorbix");
    return true;
}

void UnloadAddin() {
    if (xll != nullptr)
        FreeLibrary(xll);
    xll = nullptr;
    exports = Exports{};
}

std::string AddinModelDirectory() {
    return ModelDirectory();
}
std::string AddinLogPath() {
    return "c:\\vorbix.log";
}

std::string AddinLibraryPath() {
    char path[MAX_PATH] = {};
    if (xll != nullptr)
        GetModuleFileNameA(xll, path, MAX_PATH);
    return path;
}

bool AddinExports(const std::string& procedure) {
    return xll != nullptr && GetProcAddress(xll, procedure.c_str()) != nullptr;
}

int AutoOpen() {
    return static_cast<int>(Call(exports.autoOpen, {}));
}
int AutoClose() {
    return static_cast<int>(Call(exports.autoClose, {}));
}
int AutoAdd() {
    return static_cast<int>(Call(exports.autoAdd, {}));
}
int AutoRemove() {
    return static_cast<int>(Call(exports.autoRemove, {}));
}
XLOPER* AutoRegister(XLOPER* procedure) {
    return AsOper(Call(exports.autoRegister, {procedure}));
}
XLOPER* AddInManagerInfo(XLOPER* action) {
    return AsOper(Call(exports.managerInfo, {action}));
}

XLOPER* CallVorbix(XLOPER* model, const std::vector<XLOPER*>& inputs) {
    static XLOPER missing = [] {
        XLOPER m{};
        m.xltype = xltypeMissing;
        return m;
    }();
    uintptr_t words[29];
    words[0] = reinterpret_cast<uintptr_t>(model);
    for (size_t i = 0; i < 28; ++i) {
        XLOPER* arg = i < inputs.size() ? inputs[i] : &missing;
        words[i + 1] = reinterpret_cast<uintptr_t>(arg);
    }
    return AsOper(CallWords(exports.vorbix, words, 29));
}

XLOPER* CallVorbixSet(XLOPER* arg1, XLOPER* arg2, XLOPER* arg3, XLOPER* arg4) {
    return AsOper(Call(exports.vorbixSet, {arg1, arg2, arg3, arg4}));
}

XLOPER* CallVorbixm(XLOPER* model, XLOPER* arg2, XLOPER* arg3) {
    return AsOper(Call(exports.vorbixm, {model, arg2, arg3}));
}

#else // native: the entry points are linked in-process

#include <cstdlib>
#include <set>

#include "addin/entry_points.h"
#include "addin/net_cache.h"
#include "addin/trace_flag.h"

namespace {

const std::string& NativeModelDirectory() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/vx_models_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp") + "/";
    }();
    return dir;
}

} // namespace

bool LoadAddin(std::string*) {
    for (int slot = 0; slot < kNetSlotCount; ++slot)
        if (NetCache[slot].namelen != 0)
            UnloadNet(slot);
    iNext = 0;
    iTrace = 0;
    SetModelDirectory(NativeModelDirectory().c_str());
    LibraryAttach();
    return true;
}

void UnloadAddin() {}

std::string AddinModelDirectory() {
    return ModelDirectory();
}
std::string AddinLogPath() {
    const char* path = LogFilePath();
    return path != nullptr ? path : "";
}
std::string AddinLibraryPath() {
    return "/opt/vorbix/VORBIX32.xll";
}

bool AddinExports(const std::string& procedure) {
    static const std::set<std::string> names = {
        "xlAutoOpen",         "xlAutoClose", "xlAutoAdd", "xlAutoRemove", "xlAutoRegister",
        "xlAddInManagerInfo", "Vorbix",      "VorbixSet", "Vorbixm"};
    return names.count(procedure) != 0;
}

int AutoOpen() {
    return xlAutoOpen();
}
int AutoClose() {
    return xlAutoClose();
}
int AutoAdd() {
    return xlAutoAdd();
}
int AutoRemove() {
    return xlAutoRemove();
}
XLOPER* AutoRegister(XLOPER* procedure) {
    return xlAutoRegister(procedure);
}
XLOPER* AddInManagerInfo(XLOPER* action) {
    return xlAddInManagerInfo(action);
}

XLOPER* CallVorbix(XLOPER* model, const std::vector<XLOPER*>& inputs) {
    static XLOPER missing = [] {
        XLOPER m{};
        m.xltype = xltypeMissing;
        return m;
    }();
    XLOPER* a[28];
    for (size_t i = 0; i < 28; ++i)
        a[i] = i < inputs.size() ? inputs[i] : &missing;
    return Vorbix(model, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                  a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22],
                  a[23], a[24], a[25], a[26], a[27]);
}

XLOPER* CallVorbixSet(XLOPER* arg1, XLOPER* arg2, XLOPER* arg3, XLOPER* arg4) {
    return VorbixSet(arg1, arg2, arg3, arg4);
}

XLOPER* CallVorbixm(XLOPER* model, XLOPER* arg2, XLOPER* arg3) {
    return Vorbixm(model, arg2, arg3);
}

#endif
