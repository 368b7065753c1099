// Which texts may name a model: a model name becomes part of a file path.
#pragma once

// Longest valid model name.
constexpr int kMaxModelName = 8;

// 0 when the counted string `name` may name a model, -1 when not: more than 8 characters, a
// ".", "\", ":" or " ", empty, or naming a Windows device (CON, NUL, COM1, ...) in any part.
int CheckValid(const unsigned char* name);

// Whether a name kept as `length` characters (no terminator) is the counted string `name`, byte
// for byte.
inline bool SameModelName(const void* kept, int length, const unsigned char* name) {
    if (length != name[0])
        return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(kept);
    for (int k = 0; k < length; ++k)
        if (bytes[k] != name[k + 1])
            return false;
    return true;
}
