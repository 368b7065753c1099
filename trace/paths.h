// Where the system's files live. The Windows add-in has fixed paths and no setting;
// the native build (tests, command-line tool) can point them elsewhere.
#pragma once

// Full path of the trace log, or null when the log is switched off (native build only).
const char* LogFilePath();

// Directory that model names are resolved in, ending in a path separator.
const char* ModelDirectory();

#ifndef _WIN32
// Native build only. A null or empty log path switches the log off. Initially both come from
// the environment variables VORBIX_LOG and VORBIX_MODEL_DIR (log off and "./" when unset).
void SetLogFilePath(const char* path);
void SetModelDirectory(const char* dir);
#endif
