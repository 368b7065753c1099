// VORBIX.ini: the optional settings file beside the add-in. Section [vorbix], keys ModelDir (the
// folder of the model files) and LogFile (the trace log); a valid value replaces c:\vorbix\ or
// c:\vorbix.log, an invalid one is named in an alert at open and its default stays.
#pragma once

#include <cstddef>
#include <string>

// The longest ModelDir or LogFile value taken, in bytes: the longest path Windows allows
// (32767 characters), less the room for "\\?\", a model name and ".enn".
constexpr std::size_t kMaxSettingPath = 32000;

// What a file says, before its values are checked.
struct SettingsFile {
    bool hasModelDir = false;
    bool hasLogFile = false;
    std::string modelDir;
    std::string logFile;
    bool utf8 = false;   // the file starts with UTF-8's byte-order mark
    std::string problem; // the file as a whole cannot be read as settings (UTF-16, too large)
};

// Reads the text of a VORBIX.ini: lines ending in LF, CR LF or CR; blanks around names and values
// ignored; comment lines starting with ';' or '#'; section and key names in any letter case; a
// value in double quotes loses them; the first occurrence of a key counts, as Windows reads ini
// files; other sections and keys are ignored.
SettingsFile ParseSettings(const std::string& text);

// Null when the value may name the model folder (ModelDir) or the log file (LogFile), else why
// not, in words for the alert: empty, too long, a character no path may hold, not a full path,
// an empty, "." or ".." part, not an existing folder (ModelDir), a folder or in a folder that
// does not exist (LogFile); in a UTF-8 file, a character other than ASCII (the add-in's paths
// are in the ANSI code page).
const char* ModelDirProblem(const std::string& value, bool utf8);
const char* LogFileProblem(const std::string& value, bool utf8);

// What reading the settings came to: the alert to show ("" for none).
struct SettingsOutcome {
    bool fileFound = false;
    std::string alert;
};

// Reads VORBIX.ini from `folder` (ending in a separator) and applies its valid values to the
// paths of the trace log and the model folder. A log file taken into use starts empty, as the
// default one does when the library is loaded.
SettingsOutcome ApplySettingsFrom(const std::string& folder, const char* addinName);

// xlAutoOpen's step: the first time after the library is loaded, reads VORBIX.ini from the folder
// of the add-in's file (natively from the folder given to SetSettingsFolder, none by default) and
// applies it; later calls do nothing. The alert to show, "" for none.
std::string ReadSettingsOnce();

// Library attach: the settings are read again at the next open.
void ForgetSettingsRead();

#ifndef _WIN32
// Native build only (tests): the folder that stands for the add-in's ("" for none).
void SetSettingsFolder(const std::string& folder);
#endif
