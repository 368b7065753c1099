// Help texts and usage errors of the tool.
#pragma once

// Exit status of a usage error.
constexpr int kUsageError = 2;

// The help text of the tool (command null) or of one command.
const char* HelpText(const char* command);

// The format checks of the C99 printf family: on Windows the tool prints through mingw's own
// (__USE_MINGW_ANSI_STDIO), whose formats are GNU's, not those of Microsoft's runtime.
#if defined(__MINGW32__)
#define VORBIX_CLI_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define VORBIX_CLI_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

// Writes "vorbix[ COMMAND]: MESSAGE" and a hint to the help on stderr; returns kUsageError.
int UsageError(const char* command, const char* format, ...) VORBIX_CLI_PRINTF(2, 3);
