#include "excel/counted_string.h"

#include <cstring>

namespace {

unsigned char LowerAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

} // namespace

int PStrEqualNoCase(const unsigned char* a, const unsigned char* b) {
    if (a[0] != b[0])
        return 1;
    for (int i = 1; i <= a[0]; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return 1;
    }
    return 0;
}

void SetLengthByte(unsigned char* text) {
    std::size_t length = std::strlen(reinterpret_cast<const char*>(text + 1));
    text[0] = static_cast<unsigned char>(length > 255 ? 255 : length);
}

// As strncpy with the length byte as the count (a NUL among the characters ends the copy and the
// rest is filled with NULs), then a NUL at position length. Written out: every call checks a name.
void PStrToC(const unsigned char* src, char* dst) {
    const int length = src[0];
    int k = 0;
    for (; k < length && src[1 + k] != '\0'; ++k)
        dst[k] = static_cast<char>(src[1 + k]);
    for (; k <= length; ++k)
        dst[k] = '\0';
}
