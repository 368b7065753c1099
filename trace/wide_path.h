// Paths of the Windows build as its file functions take them. The system's paths are ANSI texts
// (the model folder, the log file); Windows' ANSI file functions stop at 259 characters, its wide
// ones with the "\\?\" prefix do not.
#pragma once

#ifdef _WIN32
#include <string>

// The wide form of an ANSI path, converted through the ANSI code page. A full path (a drive
// letter's or a UNC one) of 248 characters or more gets the "\\?\" prefix ("\\?\UNC\" for UNC),
// with every '/' made '\', since the prefix turns off Windows' own rewriting of the path. Empty
// when the path cannot be converted (or memory is short).
std::wstring WidePath(const char* path);
#endif
