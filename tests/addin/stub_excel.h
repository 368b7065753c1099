// A minimal Excel4v for the add-in's unit tests: records each call and answers with a code
// and, for xlCoerce, a value that the test sets up.
#pragma once

#include <vector>

#include "excel/xloper.h"

struct StubCall {
    int function;
    int count;
    bool wantsResult;
    std::vector<uint16_t> argTypes; // 0 for a null pointer
};

struct StubExcel {
    std::vector<StubCall> calls;
    int code = xlretSuccess; // returned by every call
    XLOPER coerceResult{};   // written to the result of a successful xlCoerce
    int poolOffsetSeen = -1; // the pool's offset while the last call ran
};

// Starts a fresh stub for one test and returns it.
StubExcel& ResetStubExcel();
StubExcel& Stub();
