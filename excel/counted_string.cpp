#include "excel/counted_string.h"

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
