#include "trace/wide_path.h"

#ifdef _WIN32
#include <windows.h>

namespace {

// Below this, every file function takes the path as it is: 260 characters with the NUL, less
// the room that CreateDirectory keeps for a file name (12), so that any path shorter than this
// works with every function of the old limit.
constexpr std::size_t kPlainPathLimit = 248;

bool IsDriveLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

} // namespace

std::wstring WidePath(const char* path) {
    try {
        const int units = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
        if (units <= 0)
            return std::wstring();
        std::wstring wide(static_cast<std::size_t>(units), L'\0');
        if (MultiByteToWideChar(CP_ACP, 0, path, -1, &wide[0], units) != units)
            return std::wstring();
        wide.resize(static_cast<std::size_t>(units) - 1);
        if (wide.size() < kPlainPathLimit)
            return wide;
        for (wchar_t& c : wide) {
            if (c == L'/')
                c = L'\\';
        }
        if (wide.size() >= 3 && IsDriveLetter(wide[0]) && wide[1] == L':' && wide[2] == L'\\')
            return L"\\\\?\\" + wide;
        if (wide.size() >= 3 && wide[0] == L'\\' && wide[1] == L'\\' && wide[2] != L'?' &&
            wide[2] != L'.')
            return L"\\\\?\\UNC\\" + wide.substr(2);
        return wide;
    } catch (...) {
        return std::wstring();
    }
}
#endif
