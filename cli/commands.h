// The tool's commands. Each takes the arguments after the command's name and returns the
// process exit status.
#pragma once

int RunEvalCommand(int argc, char** argv);
int RunScoreCommand(int argc, char** argv);
int RunInfoCommand(int argc, char** argv);
int RunCheckCommand(int argc, char** argv);

// Exit status of `check` when the file holds fewer pattern rows than it declares: the figures
// are printed for the rows present, but a script must not take them for the whole set.
constexpr int kPatternsMissing = 3;
