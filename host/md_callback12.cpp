// Excel 2007 and later export their Excel12v from the program itself as MdCallBack12, where an
// add-in looks for it; the host programs that stand in for such an Excel do the same. Linked into
// a program as its own source (a static library would drop an export nothing calls).
#include "host/addin_under_test.h"

extern "C" __declspec(dllexport) int VORBIX_STDCALL
    MdCallBack12(int xlfn, int count, XLOPER12** args, XLOPER12* result) {
    return HostExcel12(xlfn, count, args, result);
}
