#include "excel/oper_pool.h"

// Eight-byte alignment keeps every XLOPER's double on its natural boundary.
alignas(8) unsigned char OperPool[kOperPoolBytes];
int OperPoolOffset = 0;

void* OperPoolAlloc(int bytes) {
    // A negative count or one that would run past the end is refused without touching the
    // offset; comparing against what is left cannot overflow.
    if (bytes < 0 || bytes > kOperPoolBytes - OperPoolOffset)
        return nullptr;
    void* block = OperPool + OperPoolOffset;
    int end = OperPoolOffset + bytes;
    OperPoolOffset = end + (end & 1);
    return block;
}

void OperPoolReset() {
    OperPoolOffset = 0;
}
