// Runs the built `vorbix` binary as a child process and captures what it does.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    int exitStatus = -1;   // -1 when the child did not exit normally (a signal)
    bool timedOut = false; // the child was still running after RunOptions::timeoutSeconds
    std::string out;
    std::string err;
    // The child's peak resident memory (VmHWM) as last seen while it wrote its output; 0 when
    // not asked for. Its own rusage would also count the test's pages it had before exec.
    long peakResidentKb = 0;
};

struct RunOptions {
    std::string stdinText;         // what the child reads on standard input
    std::string workingDirectory;  // empty: the test's own
    bool stderrOnTerminal = false; // standard error is a pseudo-terminal
    std::vector<std::string> env;  // extra "NAME=value" entries
    bool watchMemory = false;      // fill RunResult::peakResidentKb
    // A child still running after this long is killed, so a run that would never end fails
    // the test instead of stopping the whole test program.
    int timeoutSeconds = 120;
};

// `args` are the arguments after the program name. VORBIX_LOG is removed from the child's
// environment unless `options.env` sets it.
RunResult RunVorbix(const std::vector<std::string>& args, const RunOptions& options = {});
