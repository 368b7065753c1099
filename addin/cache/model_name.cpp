#include <cstring>
#include <initializer_list>

#include "addin/cache/model_name.h"
#include "addin/cache/trace_flag.h"
#include "excel/counted_string.h"
#include "trace/log.h"

namespace {

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The digit of a COM or LPT device: 1..9, or the superscripts 1, 2 and 3 of the ANSI code page
// (Windows-1252 0xB9, 0xB2, 0xB3), which Windows maps to the same ports.
bool IsPortDigit(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= '1' && u <= '9') || u == 0xB9 || u == 0xB2 || u == 0xB3;
}

// Names that Windows opens as devices, with or without an extension, in any letter case: CON,
// PRN, AUX, NUL, CONIN$, CONOUT$, COM1..COM9, LPT1..LPT9 and COM or LPT with a superscript 1, 2
// or 3. Decided by length first, since every Vorbix call checks its name.
bool IsDeviceName(const char* part, std::size_t length) {
    if (length != 3 && length != 4 && length != 6 && length != 7)
        return false;
    char upper[8];
    for (std::size_t i = 0; i < length; ++i)
        upper[i] = UpperAscii(part[i]);
    switch (length) {
    case 3:
        for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
            if (std::memcmp(upper, device, 3) == 0)
                return true;
        }
        return false;
    case 4:
        return (std::memcmp(upper, "COM", 3) == 0 || std::memcmp(upper, "LPT", 3) == 0) &&
               IsPortDigit(upper[3]);
    case 6:
        return std::memcmp(upper, "CONIN$", 6) == 0;
    default:
        return std::memcmp(upper, "CONOUT$", 7) == 0;
    }
}

// The last name that passed on the calling thread, as its counted string (length byte first;
// length 0: none yet). Worksheets name the same model call after call; the verdict depends on the
// name's bytes only. One per thread: calculation threads check names at the same time.
unsigned char* LastValid() {
    thread_local unsigned char lastValid[kMaxModelName + 1];
    return lastValid;
}

bool SameAsLastValid(const unsigned char* name) {
    const unsigned char* lastValid = LastValid();
    if (name[0] == 0 || name[0] != lastValid[0])
        return false;
    for (int k = 1; k <= name[0]; ++k) {
        if (name[k] != lastValid[k])
            return false;
    }
    return true;
}

void RememberValid(const unsigned char* name) {
    unsigned char* lastValid = LastValid();
    for (int k = 0; k <= name[0]; ++k)
        lastValid[k] = name[k];
}

} // namespace

int CheckValid(const unsigned char* name) {
    if (name[0] > kMaxModelName)
        return -1;
    if (!Tracing() && SameAsLastValid(name))
        return 0; // with tracing on, the check runs for its trace line
    char copy[kMaxModelName + 1];
    PStrToC(name, copy);
    if (Tracing())
        LogMsg("CheckValid <%s> len=%d\n", copy, static_cast<int>(std::strlen(copy)));
    // The empty name would be cached with length 0, the mark of a free slot.
    if (copy[0] == '\0')
        return -1;
    // One pass over the copy: the forbidden characters, and every part between slashes, since
    // "c:\vorbix\a/con/b.enn" reaches the device as well.
    const char* part = copy;
    for (const char* c = copy;; ++c) {
        if (*c == '.' || *c == '\\' || *c == ':' || *c == ' ')
            return -1;
        if (*c != '/' && *c != '\0')
            continue;
        if (IsDeviceName(part, static_cast<std::size_t>(c - part)))
            return -1;
        if (*c == '\0')
            break;
        part = c + 1;
    }
    RememberValid(name);
    return 0;
}
