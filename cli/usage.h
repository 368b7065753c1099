// Help texts and usage errors of the tool.
#pragma once

// Exit status of a usage error.
constexpr int kUsageError = 2;

// The help text of the tool (command null) or of one command.
const char* HelpText(const char* command);

// Writes "vorbix[ COMMAND]: MESSAGE" and a hint to the help on stderr; returns kUsageError.
int UsageError(const char* command, const char* format, ...) __attribute__((format(printf, 2, 3)));
