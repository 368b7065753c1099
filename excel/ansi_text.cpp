#include "excel/ansi_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

bool AllAscii(const XCHAR* chars, int count) {
    for (int i = 0; i < count; ++i) {
        if (chars[i] >= 0x80)
            return false;
    }
    return true;
}

#ifndef _WIN32
// Windows-1252's bytes 0x80..0x9F; the five bytes it leaves unassigned map to the control
// characters of the same number, as Windows converts them.
const char16_t kHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

XCHAR ByteToChar(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : static_cast<XCHAR>(byte);
}

// The byte of a character, or -1 when Windows-1252 has none.
int CharToByte(XCHAR c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == c)
            return 0x80 + i;
    }
    return -1;
}
#endif

} // namespace

int WideToAnsi(const XCHAR* chars, int count, unsigned char* out, int room) {
    if (count < 0 || room < 0)
        return -1;
    // Every ANSI code page of Windows keeps ASCII as it is: the usual name needs no conversion.
    if (AllAscii(chars, count)) {
        if (count > room)
            return -1;
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<unsigned char>(chars[i]);
        return count;
    }
#ifdef _WIN32
    BOOL usedDefault = FALSE;
    const int written =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(chars),
                            count, reinterpret_cast<char*>(out), room, nullptr, &usedDefault);
    if (written <= 0 || usedDefault)
        return -1;
    return written;
#else
    if (count > room)
        return -1;
    for (int i = 0; i < count; ++i) {
        const int byte = CharToByte(chars[i]);
        if (byte < 0)
            return -1;
        out[i] = static_cast<unsigned char>(byte);
    }
    return count;
#endif
}

int AnsiToWide(const unsigned char* bytes, int count, XCHAR* out, int room) {
    if (count < 0 || room < 0)
        return -1;
    if (count == 0)
        return 0;
#ifdef _WIN32
    const int written = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), count,
                                            reinterpret_cast<wchar_t*>(out), room);
    return written > 0 ? written : -1;
#else
    if (count > room)
        return -1;
    for (int i = 0; i < count; ++i)
        out[i] = ByteToChar(bytes[i]);
    return count;
#endif
}
