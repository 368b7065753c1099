// Where the system's files live. The Windows add-in reads models from c:\vorbix\ and logs to
// c:\vorbix.log unless its VORBIX.ini names others at open; the native build (tests,
// command-line tool) can point them elsewhere.
#pragma once

// Full path of the trace log, or null when the log is switched off (native build only).
const char* LogFilePath();

// Directory that model names are resolved in, ending in a path separator.
const char* ModelDirectory();

// Replace them (the add-in's settings at open, before any worksheet call; tests). A null or empty
// log path switches the log off; a directory gets a trailing separator if it has none. Natively
// both start from the environment variables VORBIX_LOG and VORBIX_MODEL_DIR (log off and "./"
// when unset); on Windows from c:\vorbix.log and c:\vorbix\.
void SetLogFilePath(const char* path);
void SetModelDirectory(const char* dir);
