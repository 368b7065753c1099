/*
 * Passes calls to Excel through an entry looked up at run time, with the arguments gathered from a
 * variable list. A caller builds temporary values in its thread's pool, hands them to XlCall12 on
 * the same thread and must not use them after it returns, because the pool then starts again from
 * its beginning. The threads share the entry through two atomics, while each pool belongs to one
 * thread and needs no lock.
 */
#include "excel/xl_call12.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

#include "excel/ansi_text.h"
#include "excel/counted_string.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Excel12v takes at most this many arguments in one call.
constexpr int kMaxXlCall12Args = 255;

// Two pointers, so that taking back a handed-in entry with null leaves the one found in the host
// usable.
std::atomic<Excel12Proc> handedIn{nullptr};
std::atomic<Excel12Proc> found{nullptr};

// A thread's temporary values: plain storage, so that no thread-local needs a destructor.
struct Pool12 {
    alignas(8) unsigned char bytes[kOperPool12Bytes];
    int offset;
};

// A thread_local without an initializer starts zeroed, so a new thread's pool begins empty at
// offset 0.
Pool12& ThreadPool() {
    thread_local Pool12 pool;
    return pool;
}

void* Pool12Alloc(int bytes) {
    Pool12& pool = ThreadPool();
    if (bytes < 0 || bytes > kOperPool12Bytes - pool.offset)
        return nullptr;
    void* block = pool.bytes + pool.offset;
    const int end = pool.offset + bytes;
    // Eight-byte steps keep every value's double on its natural boundary.
    pool.offset = (end + 7) & ~7;
    if (pool.offset > kOperPool12Bytes)
        pool.offset = kOperPool12Bytes;
    return block;
}

} // namespace

extern "C" void VORBIX_STDCALL SetExcel12EntryPt(Excel12Proc entry) {
    handedIn.store(entry, std::memory_order_release);
}

Excel12Proc FindExcel12EntryPt() {
    if (Excel12Proc entry = handedIn.load(std::memory_order_acquire))
        return entry;
    if (Excel12Proc entry = found.load(std::memory_order_acquire))
        return entry;
#ifdef _WIN32
    // Excel 2007 and later export their entry from the program itself, not from XLCALL32.DLL.
    HMODULE host = GetModuleHandleA(nullptr);
    FARPROC proc = host != nullptr ? GetProcAddress(host, "MdCallBack12") : nullptr;
    auto entry = reinterpret_cast<Excel12Proc>(reinterpret_cast<void*>(proc));
    // A null is stored as well, but the check above reads it as not found, so the search runs
    // again on the next call.
    found.store(entry, std::memory_order_release);
    return entry;
#else
    return nullptr;
#endif
}

void ForgetExcel12EntryPt() {
    handedIn.store(nullptr, std::memory_order_release);
    found.store(nullptr, std::memory_order_release);
}

int XlCall12(int xlfn, XLOPER12* result, int count, ...) {
    XLOPER12* args[kMaxXlCall12Args];
    int code = xlretSuccess;
    if (count < 0 || count > kMaxXlCall12Args) {
        code = xlretInvCount;
    } else {
        va_list list;
        va_start(list, count);
        for (int i = 0; i < count; ++i) {
            args[i] = va_arg(list, XLOPER12*);
            if (args[i] == nullptr)
                code = xlretFailed;
        }
        va_end(list);
    }
    if (code == xlretSuccess) {
        Excel12Proc entry = FindExcel12EntryPt();
        code = entry != nullptr ? entry(xlfn, count, args, result) : xlretFailed;
    }
    ThreadPool().offset = 0;
    return code;
}

XLOPER12* NewStrOper12(unsigned char* text) {
    const std::size_t chars = std::strlen(reinterpret_cast<const char*>(text + 1));
    const int length = chars > 255 ? 255 : static_cast<int>(chars);
    // One block holds the record, the count unit and the characters: three characters take 32 + 4
    // * 2 = 40 bytes, four take 42 and move the offset by 48.
    auto* oper = static_cast<XLOPER12*>(
        Pool12Alloc(static_cast<int>(sizeof(XLOPER12) + (length + 1) * sizeof(XCHAR))));
    if (oper == nullptr)
        return nullptr;
    SetLengthByte(text);
    XCHAR* wide = reinterpret_cast<XCHAR*>(oper + 1);
    const int converted = AnsiToWide(text + 1, length, wide + 1, length);
    // A failed conversion gives an empty text, not a null pointer, so the call still goes ahead.
    wide[0] = static_cast<XCHAR>(converted < 0 ? 0 : converted);
    oper->xltype = xltypeStr;
    oper->val.str = wide;
    return oper;
}

XLOPER12* NewIntOper12(int value) {
    auto* oper = static_cast<XLOPER12*>(Pool12Alloc(sizeof(XLOPER12)));
    if (oper == nullptr)
        return nullptr;
    oper->xltype = xltypeInt;
    oper->val.w = value;
    return oper;
}

int OperPool12Offset() {
    return ThreadPool().offset;
}

XLOPER12* MissingArg12() {
    thread_local XLOPER12 missing;
    missing.xltype = xltypeMissing;
    return &missing;
}
