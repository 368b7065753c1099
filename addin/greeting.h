// The texts of the two alert boxes that greet and bid farewell to the user.
#pragma once

constexpr int kGreetingBytes = 256;

// Formats the greeting of xlAutoAdd into `buffer` (256 bytes): a placeholder byte, then
// "Thank you for adding VORBIX32.XLL Version 1.3", a line break and " built on <date> at
// <time>". Cut at the buffer's end, never past it.
void FormatGreeting(char* buffer, const char* buildDate, const char* buildTime);
