/*
 * Looks for VORBIX.ini beside the add-in, checks the paths it names and puts the good ones into
 * use, wording refusals as one alert. ReadSettingsOnce finds the folder and hands it to
 * ApplySettingsFrom, which reads the bytes, has ParseSettings split them into a SettingsFile, and
 * sends each value given through its check before ApplyValue applies it or adds a line. Parsing
 * and checking change no path in use, so a bad value costs only its own key. A flag allows one
 * attempt until ForgetSettingsRead clears it.
 */
#include "addin/addin_settings.h"

#include <cstdio>
#include <cstring>

#include "trace/log.h"
#include "trace/paths.h"

#ifdef _WIN32
#include <windows.h>

#include "trace/wide_path.h"
#else
#include <sys/stat.h>
#endif

namespace {

// A settings file larger than this is no settings file.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// Excel shows at most this many characters of an alert's text (a counted string).
constexpr std::size_t kMaxAlert = 255;
// Of a value named in the alert, at most this many characters are shown.
constexpr std::size_t kShownValue = 60;

#ifdef _WIN32
// Wording for the alert only: changing these texts moves no path, so they must be kept equal to
// the defaults really in force.
constexpr char kDefaultModelDir[] = "c:\\vorbix\\";
constexpr char kDefaultLogFile[] = "c:\\vorbix.log";
#else
constexpr char kDefaultModelDir[] = "the default model folder";
constexpr char kDefaultLogFile[] = "the default log file";
#endif

// Set by ReadSettingsOnce before it reads, cleared by ForgetSettingsRead.
bool settingsRead = false;
#ifndef _WIN32
std::string nativeFolder;
#endif

std::string Trim(const std::string& text) {
    const char* blanks = " \t";
    const std::size_t first = text.find_first_not_of(blanks);
    // Text of blanks alone gives "", which also guarantees that the search from the end below
    // finds a character. For " a b " first is 1 and last is 3, so three characters, "a b", are
    // kept.
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Folds the letters A to Z by hand, so the result does not depend on the C locale; other bytes
// must match exactly.
bool SameNoCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b))
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The kind of a path on disk: 0 nothing (or not reachable), 1 a file, 2 a folder.
int KindOnDisk(const std::string& path) {
#ifdef _WIN32
    const std::wstring wide = WidePath(path.c_str());
    if (wide.empty())
        return 0;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // This test must come before the folder bit is looked at: the failure value has all bits set
    // and would pass for a folder.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 0;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 2 : 1;
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return 0;
    return S_ISDIR(info.st_mode) ? 2 : 1;
#endif
}

// The rules that every path value follows; null when it passes them.
const char* PathFormProblem(const std::string& value, bool utf8) {
    // Must come first: the native check further down reads value[0].
    if (value.empty())
        return "is empty";
    if (value.size() > kMaxSettingPath)
        return "is longer than 32000 characters";
    for (unsigned char c : value) {
        // Also keeps out NUL, at which the path would end early once passed on as a C string, and
        // which strchr below would match as the end of its list.
        if (c < 0x20)
            return "holds a control character";
#ifdef _WIN32
        if (std::strchr("<>\"|?*", c) != nullptr)
            return "holds a character that no Windows path may hold (< > \" | ? *)";
#endif
        if (c >= 0x80 && utf8)
            return "holds a character other than ASCII in a UTF-8 file (save VORBIX.ini as ANSI)";
    }
    // A full path: a drive letter's (d:\...) or a UNC one (\\server\share\...); natively "/...".
    std::size_t start = 0;
#ifdef _WIN32
    const bool drive =
        value.size() >= 3 &&
        ((value[0] >= 'a' && value[0] <= 'z') || (value[0] >= 'A' && value[0] <= 'Z')) &&
        value[1] == ':' && IsSeparator(value[2]);
    // Exactly two leading separators, then a name. Forward slashes count too, so //server/share
    // passes.
    const bool unc = value.size() >= 3 && IsSeparator(value[0]) && IsSeparator(value[1]) &&
                     !IsSeparator(value[2]);
    if (!drive && !unc)
        return "is not a full path (such as d:\\models\\)";
    start = drive ? 3 : 2;
    // The search starts at index 2 for a drive path, past the colon of "d:", and at 0 for a UNC
    // path, where no colon is allowed.
    if (value.find(':', drive ? 2 : 0) != std::string::npos)
        return "holds a colon after the drive";
#else
    if (value[0] != '/')
        return "is not a full path";
    start = 1;
#endif
    // Every part between separators must name something: no empty, "." or ".." part (one
    // separator may end the path).
    std::size_t part = start;
    while (part < value.size()) {
        std::size_t end = part;
        while (end < value.size() && !IsSeparator(value[end]))
            ++end;
        const std::string name = value.substr(part, end - part);
        if (name.empty() || name == "." || name == "..")
            return "holds an empty, \".\" or \"..\" part";
        part = end + 1;
    }
    return nullptr;
}

// The value shown in an alert: cut to a length an alert can show.
std::string Shown(const std::string& value) {
    if (value.size() <= kShownValue)
        return value;
    return value.substr(0, kShownValue) + "...";
}

// Reads the file; false when there is none. *tooLarge when it is larger than a settings file.
bool ReadSettingsFile(const std::string& folder, std::string* text, bool* tooLarge) {
    const std::string path = folder + "VORBIX.ini";
#ifdef _WIN32
    const std::wstring wide = WidePath(path.c_str());
    std::FILE* file = wide.empty() ? nullptr : _wfopen(wide.c_str(), L"rb");
#else
    // On some systems fopen opens a folder for reading, so anything but a file is turned away
    // first.
    if (KindOnDisk(path) != 1)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    if (file == nullptr)
        return false;
    char block[4096];
    std::size_t got;
    *tooLarge = false;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        // Tested before appending, so the text never grows past the limit; a file of exactly 1 MB
        // is still taken. When *tooLarge is set, the text is only the beginning of the file and
        // must not be parsed.
        if (text->size() + got > kMaxFileBytes) {
            *tooLarge = true;
            break;
        }
        text->append(block, got);
    }
    std::fclose(file);
    return true;
}

// Applies one value, or adds the reason it is refused to the alert's lines.
void ApplyValue(const char* key, const std::string& value, const char* problem,
                const char* fallback, std::string* lines, void (*apply)(const std::string&)) {
    // The check has already run in the caller, so apply sees only values that passed. A refusal
    // reads: LogFile "x.log" is not a full path; ... is used. Refusals are parted by a line break,
    // with none after the last.
    if (problem == nullptr) {
        apply(value);
        return;
    }
    if (!lines->empty())
        *lines += "\n";
    *lines +=
        std::string(key) + " \"" + Shown(value) + "\" " + problem + "; " + fallback + " is used.";
}

void UseModelDir(const std::string& value) {
    SetModelDirectory(value.c_str());
}

void UseLogFile(const std::string& value) {
    // Naming the log already in use changes nothing, so what it holds so far is kept.
    const char* current = LogFilePath();
    if (current != nullptr && value == current)
        return;
    // RemoveLogFile takes no path, so the new path has to be set first for the new log to be the
    // one that starts empty.
    SetLogFilePath(value.c_str());
    RemoveLogFile();
}

} // namespace

SettingsFile ParseSettings(const std::string& input) {
    SettingsFile file;
    std::string text = input;
    // Checked before any splitting: with two bytes to a character no key would match, and the file
    // would seem to hold no settings.
    if (text.size() >= 2 &&
        ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
        file.problem = "is saved as UTF-16 (save it as ANSI or UTF-8)";
        return file;
    }
    // Left in place, the mark would stick to the first line and hide a [vorbix] header there.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        file.utf8 = true;
        text.erase(0, 3);
    }
    bool inSection = false;
    std::size_t lineStart = 0;
    // The last line needs no line ending: lineEnd becomes the text's size and lineStart one more,
    // which ends the loop.
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.find_first_of("\r\n", lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        const std::string line = Trim(text.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (lineEnd < text.size() && text[lineEnd] == '\r' && lineStart < text.size() &&
            text[lineStart] == '\n')
            ++lineStart;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            // Each header decides anew, so [vorbix] may appear more than once, and a header
            // without ']' closes the section. For "[ VORBIX ] x" close is 9, the eight characters
            // between are trimmed, and the rest of the line is ignored.
            inSection =
                close != std::string::npos && SameNoCase(Trim(line.substr(1, close - 1)), "vorbix");
            continue;
        }
        // The first '=' splits the line, so a value may itself contain one.
        const std::size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, equals));
        std::string value = Trim(line.substr(equals + 1));
        // The length test keeps a lone quote from counting as both ends. Blanks inside the quotes
        // stay.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The flag, not the text, marks a key as seen: an empty or invalid first value still
        // counts, and a later good one does not replace it.
        if (SameNoCase(key, "ModelDir") && !file.hasModelDir) {
            file.hasModelDir = true;
            file.modelDir = value;
        } else if (SameNoCase(key, "LogFile") && !file.hasLogFile) {
            file.hasLogFile = true;
            file.logFile = value;
        }
    }
    return file;
}

const char* ModelDirProblem(const std::string& value, bool utf8) {
    if (const char* problem = PathFormProblem(value, utf8))
        return problem;
    // Disk access comes after the form check, so relative paths and wildcards never reach it.
    if (KindOnDisk(value) != 2)
        return "is not an existing folder";
    return nullptr;
}

const char* LogFileProblem(const std::string& value, bool utf8) {
    if (const char* problem = PathFormProblem(value, utf8))
        return problem;
    if (IsSeparator(value.back()) || KindOnDisk(value) == 2)
        return "names a folder, not a file";
    const std::size_t cut = value.find_last_of("/\\");
    // The separator stays on the folder: for c:\my.log, "c:" alone would mean the current folder
    // of that drive, not its root. Natively a cut of 0 means the root, which needs no look.
    if (cut != std::string::npos && cut > 0 && KindOnDisk(value.substr(0, cut + 1)) != 2)
        return "is in a folder that does not exist";
    return nullptr;
}

SettingsOutcome ApplySettingsFrom(const std::string& folder, const char* addinName) {
    SettingsOutcome outcome;
    try {
        std::string text;
        bool tooLarge = false;
        if (!ReadSettingsFile(folder, &text, &tooLarge))
            return outcome;
        outcome.fileFound = true;
        std::string lines;
        if (tooLarge) {
            lines = "the file is larger than 1 MB; the defaults are used.";
        } else {
            const SettingsFile file = ParseSettings(text);
            if (!file.problem.empty()) {
                lines = "the file " + file.problem + "; the defaults are used.";
            } else {
                // ModelDir goes first, so its refusal leads the alert; a refused ModelDir does not
                // stop LogFile from being applied.
                if (file.hasModelDir)
                    ApplyValue("ModelDir", file.modelDir, ModelDirProblem(file.modelDir, file.utf8),
                               kDefaultModelDir, &lines, UseModelDir);
                if (file.hasLogFile)
                    ApplyValue("LogFile", file.logFile, LogFileProblem(file.logFile, file.utf8),
                               kDefaultLogFile, &lines, UseLogFile);
            }
        }
        if (lines.empty())
            return outcome;
        outcome.alert = std::string(addinName) + ": VORBIX.ini: " + lines;
        // Keeps 252 characters and adds three dots, 255 in all.
        if (outcome.alert.size() > kMaxAlert)
            outcome.alert = outcome.alert.substr(0, kMaxAlert - 3) + "...";
    } catch (...) {
        // Memory ran short: whatever was applied stays, nothing is said.
        outcome.alert.clear();
    }
    return outcome;
}

#ifdef _WIN32
namespace {

// The folder of the add-in's own file, with its separator; "" when it cannot be found. In the
// ANSI code page, as every path of the add-in.
std::string AddinFolder() {
    HMODULE self = nullptr;
    // An address inside this library finds the add-in's module; a null name would give Excel's own
    // program. The reference count is left alone, so there is nothing to release.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&AddinFolder), &self))
        return std::string();
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(self, &path[0], static_cast<DWORD>(path.size()));
        if (got == 0)
            return std::string();
        // A cut-off path returns the full buffer size, so only a smaller count is a whole path.
        // The buffer doubles from 260 until it fits or has reached 65536.
        if (got < path.size()) {
            path.resize(got);
            break;
        }
        if (path.size() >= 65536)
            return std::string();
        path.resize(path.size() * 2);
    }
    // A module path may begin with "\\?\": the settings' paths are plain ones.
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        path = L"\\\\" + path.substr(8);
    else if (path.compare(0, 4, L"\\\\?\\") == 0)
        path = path.substr(4);
    const std::size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos)
        return std::string();
    path.resize(cut + 1);
    BOOL lossy = FALSE;
    const int bytes =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(),
                            static_cast<int>(path.size()), nullptr, 0, nullptr, &lossy);
    // A folder name that the code page cannot express gives "", and the settings are then not
    // read, rather than looked for under a changed name.
    if (bytes <= 0 || lossy)
        return std::string();
    std::string folder(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), static_cast<int>(path.size()),
                        &folder[0], bytes, nullptr, nullptr);
    return folder;
}

#ifdef _WIN64
constexpr char kAddinName[] = "VORBIX64.XLL";
#else
constexpr char kAddinName[] = "VORBIX32.XLL";
#endif

} // namespace
#else
namespace {
constexpr char kAddinName[] = "VORBIX.XLL";
}

void SetSettingsFolder(const std::string& folder) {
    nativeFolder = folder;
}
#endif

std::string ReadSettingsOnce() {
    if (settingsRead)
        return std::string();
    // Set before the attempt, so a missing file or a failure is not tried again at the next open.
    settingsRead = true;
    try {
#ifdef _WIN32
        const std::string folder = AddinFolder();
#else
        const std::string folder = nativeFolder;
#endif
        if (folder.empty())
            return std::string();
        return ApplySettingsFrom(folder, kAddinName).alert;
    } catch (...) {
        return std::string();
    }
}

void ForgetSettingsRead() {
    settingsRead = false;
}
