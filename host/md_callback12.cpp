// Excel 2007 and later export their Excel12v from the program itself as MdCallBack12, where an
// add-in looks for it; the host programs that stand in for such an Excel do the same. Linked into
// a program as its own source (a static library would drop an export nothing calls).
#include "host/addin_under_test.h"

#if defined(_WIN32) && defined(__i386__)
// 32-bit Excel exports the entry under its plain name, where a 32-bit stdcall export would carry
// "@16": the linker is told to export it as Excel does.
__asm__(".section .drectve\n\t.ascii \" -export:MdCallBack12=MdCallBack12@16\"\n\t.text");
extern "C" int VORBIX_STDCALL MdCallBack12(int xlfn, int count, XLOPER12** args, XLOPER12* result) {
    return HostExcel12(xlfn, count, args, result);
}
#else
extern "C" __declspec(dllexport) int VORBIX_STDCALL
    MdCallBack12(int xlfn, int count, XLOPER12** args, XLOPER12* result) {
    return HostExcel12(xlfn, count, args, result);
}
#endif
