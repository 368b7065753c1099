// Counted strings, the form in which Excel passes and takes texts: a length byte, then the
// characters, without a terminator.
#pragma once

#include <string>
#include <vector>

// 0 when the two counted strings are equal ignoring the case of the letters A to Z, else 1.
// Only ASCII letters fold, as tolower does in the "C" locale, whatever locale the host set.
int PStrEqualNoCase(const unsigned char* a, const unsigned char* b);

// Writes the length of the NUL-terminated characters behind the placeholder byte into it
// (at most 255 characters are counted), making the storage a counted string.
void SetLengthByte(unsigned char* text);

// Copies the counted string's characters into `dst` (room for length + 1) with a NUL behind.
void PStrToC(const unsigned char* src, char* dst);

// The characters of a counted string, for programs that hold texts as std::string (the fake of
// Excel, tests).
inline std::string PStrToString(const unsigned char* counted) {
    return std::string(reinterpret_cast<const char*>(counted + 1), counted[0]);
}

// `chars` as a counted string of its first 255 characters, exactly length + 1 bytes long.
inline std::vector<unsigned char> PStrFromString(const std::string& chars) {
    const std::size_t length = chars.size() > 255 ? 255 : chars.size();
    std::vector<unsigned char> counted(length + 1);
    counted[0] = static_cast<unsigned char>(length);
    for (std::size_t i = 0; i < length; ++i)
        counted[i + 1] = static_cast<unsigned char>(chars[i]);
    return counted;
}
