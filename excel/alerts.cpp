#include "excel/entry_points.h"
#include "excel/greeting.h"
#include "excel/realign.h"
#include "excel/xl_call.h"

namespace {

// Alert type 2: an information box with an OK button.
constexpr int kAlertInformation = 2;

unsigned char farewell[] = " You have just removed VORBIX32.XLL!";

} // namespace

extern "C" VORBIX_REALIGN int VORBIX_STDCALL xlAutoAdd() {
    // __DATE__ pads a one-digit day with a blank ("Feb  8 1997"), which keeps the message at
    // 79 characters on every day of the month.
    char greeting[kGreetingBytes];
    FormatGreeting(greeting, __DATE__, __TIME__);
    XlCall(xlcAlert, nullptr, 2, NewStrOper(reinterpret_cast<unsigned char*>(greeting)),
           NewIntOper(kAlertInformation));
    return 1;
}

extern "C" VORBIX_REALIGN int VORBIX_STDCALL xlAutoRemove() {
    XlCall(xlcAlert, nullptr, 2, NewStrOper(farewell), NewIntOper(kAlertInformation));
    return 1;
}
