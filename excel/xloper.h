// Excel's value record and the codes of the C API that the add-in uses, declared from the
// published API. An XLOPER is an 8-byte value and a 16-bit type: 16 bytes on 32-bit Windows. On
// 64-bit Windows its pointers and the sheet ids (pointer-sized there) widen the value to 16 bytes
// and the record to 24.
#pragma once

#include <cstddef>
#include <cstdint>

struct XLOPER;

struct XLREF {
    uint16_t rwFirst;
    uint16_t rwLast;
    uint8_t colFirst;
    uint8_t colLast;
};

struct XLMREF {
    uint16_t count;
    XLREF reftbl[1]; // count entries
};

struct XLOPER {
    union {
        double num;
        unsigned char* str; // counted string: length byte, then the characters
        uint16_t xbool;
        uint16_t err;
        int16_t w;
        struct {
            uint16_t count;
            XLREF ref;
        } sref;
        struct {
            XLMREF* lpmref;
            uintptr_t idSheet;
        } mref;
        struct {
            XLOPER* lparray;
            uint16_t rows;
            uint16_t columns;
        } array;
        struct {
            union {
                int16_t level;
                int16_t tbctrl;
                uintptr_t idSheet;
            } valflow;
            uint16_t rw;
            uint8_t col;
            uint8_t xlflow;
        } flow;
    } val;
    uint16_t xltype;
};

// The layout Excel reads: the counts of an array and a reference's sheet id follow one pointer.
#if defined(_WIN64)
static_assert(sizeof(XLOPER) == 24, "Excel's 64-bit XLOPER is 24 bytes");
static_assert(offsetof(XLOPER, xltype) == 16, "the type follows the 16-byte value");
static_assert(offsetof(XLOPER, val.array.rows) == 8 && offsetof(XLOPER, val.mref.idSheet) == 8,
              "64-bit pointers");
#elif defined(_WIN32)
static_assert(sizeof(XLOPER) == 16, "Excel's 32-bit XLOPER is 16 bytes");
static_assert(offsetof(XLOPER, xltype) == 8, "the type follows the 8-byte value");
static_assert(offsetof(XLOPER, val.array.rows) == 4 && offsetof(XLOPER, val.mref.idSheet) == 4,
              "32-bit pointers");
#endif

// Type codes.
enum : uint16_t {
    xltypeNum = 0x0001,
    xltypeStr = 0x0002,
    xltypeBool = 0x0004,
    xltypeRef = 0x0008,
    xltypeErr = 0x0010,
    xltypeFlow = 0x0020,
    xltypeMulti = 0x0040,
    xltypeMissing = 0x0080,
    xltypeNil = 0x0100,
    xltypeSRef = 0x0400,
    xltypeInt = 0x0800,
    xlbitXLFree = 0x1000,
    xlbitDLLFree = 0x4000,
};

// Error codes.
enum : uint16_t {
    xlerrNull = 0,
    xlerrDiv0 = 7,
    xlerrValue = 15,
    xlerrRef = 23,
    xlerrName = 29,
    xlerrNum = 36,
    xlerrNA = 42,
};

// Return codes of Excel4v.
enum : int {
    xlretSuccess = 0,
    xlretAbort = 1,
    xlretInvXlfn = 2,
    xlretInvCount = 4,
    xlretInvXloper = 8,
    xlretStackOvfl = 16,
    xlretFailed = 32,
    xlretUncalced = 64,
};

// Function numbers.
enum : int {
    xlFree = 0x4000,
    xlCoerce = 0x4002,
    xlGetName = 0x4009,
    xlfSetName = 88,
    xlfRegister = 149,
    xlcAlert = 0x8076,
};

// 32-bit Windows: the standard calling convention (the callee removes the arguments). x86-64
// Windows has one calling convention for everything.
#if defined(_WIN32) && defined(__i386__)
#define VORBIX_STDCALL __stdcall
#else
#define VORBIX_STDCALL
#endif

// The one entry into Excel, exported by XLCALL32.DLL at ordinal 3.
extern "C" int VORBIX_STDCALL Excel4v(int xlfn, XLOPER* operRes, int count, XLOPER* opers[]);
