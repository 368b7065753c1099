/*
 * Formats the alert text with snprintf, which ends it with a NUL even when cut.
 */
#include "addin/greeting.h"

#include <cstdio>

void FormatGreeting(char* buffer, const char* buildDate, const char* buildTime) {
    std::snprintf(buffer, kGreetingBytes,
                  " Thank you for adding VORBIX32.XLL Version 1.3\n built on %s at %s", buildDate,
                  buildTime);
}
