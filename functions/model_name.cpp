#include <cstring>

#include "functions/net_cache.h"
#include "trace/log.h"

namespace {

// Names that Windows opens as devices, with or without an extension, in any letter case.
const char* const kDeviceNames[] = {"CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$",
                                    "COM1", "COM2", "COM3", "COM4", "COM5",   "COM6",
                                    "COM7", "COM8", "COM9", "LPT1", "LPT2",   "LPT3",
                                    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8",   "LPT9"};

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDeviceName(const char* part, std::size_t length) {
    for (const char* device : kDeviceNames) {
        if (std::strlen(device) != length)
            continue;
        std::size_t i = 0;
        while (i < length && UpperAscii(part[i]) == device[i])
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

// Every part between slashes is tried, since "c:\vorbix\a/con/b.enn" reaches the device too.
bool NamesDevice(const char* name) {
    const char* part = name;
    for (;;) {
        const char* slash = std::strchr(part, '/');
        std::size_t length =
            slash != nullptr ? static_cast<std::size_t>(slash - part) : std::strlen(part);
        if (IsDeviceName(part, length))
            return true;
        if (slash == nullptr)
            return false;
        part = slash + 1;
    }
}

} // namespace

void PStrToC(const unsigned char* src, char* dst) {
    std::strncpy(dst, reinterpret_cast<const char*>(src + 1), src[0]);
    dst[src[0]] = '\0';
}

int CheckValid(const unsigned char* name) {
    if (name[0] > kMaxModelName)
        return -1;
    char copy[kMaxModelName + 1];
    PStrToC(name, copy);
    if (iTrace)
        LogMsg("CheckValid <%s> len=%d\n", copy, static_cast<int>(std::strlen(copy)));
    if (std::strpbrk(copy, ".\\: ") != nullptr)
        return -1;
    // The empty name would be cached with length 0, the mark of a free slot.
    if (copy[0] == '\0')
        return -1;
    if (NamesDevice(copy))
        return -1;
    return 0;
}
