// Scratch room for the temporary argument values of one call into Excel. XlCall empties it
// after every call, so callers never free a temporary value and none touches the heap.
#pragma once

constexpr int kOperPoolBytes = 1024;

// The pool's storage and how many bytes have been handed out since it was last emptied.
extern unsigned char OperPool[kOperPoolBytes];
extern int OperPoolOffset;

// `bytes` bytes of the pool, starting at an even offset, or null when they do not fit
// (the offset then stays as it was).
void* OperPoolAlloc(int bytes);

// Empties the pool.
void OperPoolReset();
