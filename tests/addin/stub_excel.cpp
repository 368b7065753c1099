/*
 * Excel4v answers from one shared stub, so recorded calls pile up from test to test until
 * ResetStubExcel replaces it.
 */
#include "tests/addin/stub_excel.h"

#include "excel/oper_pool.h"

namespace {

StubExcel stub;

} // namespace

StubExcel& ResetStubExcel() {
    stub = StubExcel{};
    return stub;
}

StubExcel& Stub() {
    return stub;
}

extern "C" int VORBIX_STDCALL Excel4v(int xlfn, XLOPER* operRes, int count, XLOPER* opers[]) {
    StubCall call{xlfn, count, operRes != nullptr, {}};
    for (int i = 0; i < count; ++i)
        call.argTypes.push_back(opers[i] ? opers[i]->xltype : 0);
    stub.calls.push_back(call);
    stub.poolOffsetSeen = OperPoolOffset;
    // A failing code or a null result pointer leaves the caller's result untouched.
    if (xlfn == xlCoerce && operRes != nullptr && stub.code == xlretSuccess) {
        *operRes = stub.coerceResult;
    }
    return stub.code;
}
