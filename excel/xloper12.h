// Excel's value record of the interface that Excel 2007 and later offer beside the old one:
// XLOPER12, with 32-bit integers, 32-bit error codes, row and column numbers of the big grid and
// texts of 16-bit characters. Declared from the published API. The record is 32 bytes on both
// Windows targets, its type word at offset 24; the native build has the same layout (XCHAR is a
// 16-bit unit there as well).
#pragma once

#include <cstddef>
#include <cstdint>

#include "excel/xloper.h"

// One UTF-16 unit. A text is a counted wide string: its length in the first unit, then that many
// units (at most 32767), without a terminator.
using XCHAR = char16_t;

struct XLOPER12;

struct XLREF12 {
    int32_t rwFirst;
    int32_t rwLast;
    int32_t colFirst;
    int32_t colLast;
};

struct XLMREF12 {
    uint16_t count;
    XLREF12 reftbl[1]; // count entries
};

struct XLOPER12 {
    union {
        double num;
        XCHAR* str;
        int32_t xbool;
        int32_t err;
        int32_t w;
        struct {
            uint16_t count;
            XLREF12 ref;
        } sref;
        struct {
            XLMREF12* lpmref;
            uintptr_t idSheet;
        } mref;
        struct {
            XLOPER12* lparray;
            int32_t rows;
            int32_t columns;
        } array;
        struct {
            union {
                int32_t level;
                int32_t tbctrl;
                uintptr_t idSheet;
            } valflow;
            int32_t rw;
            int32_t col;
            uint8_t xlflow;
        } flow;
        struct {
            union {
                uint8_t* lpbData;
                void* hdata;
            } h;
            int32_t cbData;
        } bigdata;
    } val;
    uint32_t xltype;
};

static_assert(sizeof(XLOPER12) == 32, "Excel's XLOPER12 is 32 bytes");
static_assert(offsetof(XLOPER12, xltype) == 24, "the type word follows the 24-byte value");
static_assert(sizeof(XCHAR) == 2, "Excel's characters are 16-bit units");
static_assert(offsetof(XLOPER12, val.sref.ref) == 4 && sizeof(XLREF12) == 16,
              "a reference's rectangle follows its 16-bit count");
static_assert(offsetof(XLMREF12, reftbl) == 4, "the areas follow the 16-bit count");

// Texts of the interface hold at most this many characters.
constexpr int kMaxWideTextLength = 32767;

// Type codes of the interface that the old one lacks (the others keep their numbers).
enum : uint32_t {
    xltypeBigData = xltypeStr | xltypeInt,
};
