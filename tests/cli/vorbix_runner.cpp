/*
 * Starts the binary with fork and execve, its standard input coming from a temporary file and its
 * two output streams from pipes, or from a pseudo-terminal for standard error. The parent gives up
 * its copies of the child's ends, then collects both streams together until each one ends or the
 * deadline passes. On a timeout it kills the child and collects what is left. The child is reaped
 * only after its output has been drained, so it cannot be stuck writing to a full pipe while the
 * parent waits for it.
 */
#include "vorbix_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_files.h"

extern char** environ;

namespace {

// The compared prefix includes the '=', so a variable whose name merely begins with VORBIX_LOG
// stays. The extras go in after the filter, which lets them set VORBIX_LOG themselves.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "VORBIX_LOG=", 11) != 0)
            env.emplace_back(*entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// VmHWM of a running process in kB; 0 once it has exited.
long PeakResidentKb(pid_t pid) {
    std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmHWM:");
    // The 6 skips "VmHWM:"; strtol then passes over the blanks and stops at the unit, so "VmHWM:
    // 5120 kB" gives 5120.
    return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

// Reads from the given descriptors until every one reports end (or a terminal's EIO). With a
// pid, notes that process's peak memory after every read. False when `deadline` came first.
bool Drain(std::vector<int> fds, std::vector<std::string*> sinks, pid_t watched, long* peakKb,
           std::chrono::steady_clock::time_point deadline) {
    std::vector<bool> open(fds.size(), true);
    size_t openCount = fds.size();
    char chunk[4096];
    while (openCount > 0) {
        std::vector<pollfd> polls;
        // Maps a place in polls back to its sink: once fds[0] has ended, polls[0] is fds[1] and
        // which[0] is 1.
        std::vector<size_t> which;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (open[i]) {
                polls.push_back({fds[i], POLLIN, 0});
                which.push_back(i);
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // The cap of one second keeps the wait within an int even for a deadline of
        // time_point::max(); the loop then checks the deadline again.
        int waitMs = static_cast<int>(std::min<long long>(left.count(), 1000));
        if (poll(polls.data(), polls.size(), waitMs) < 0) {
            if (errno == EINTR)
                continue;
            return true;
        }
        for (size_t k = 0; k < polls.size(); ++k) {
            // A hangup or error also sets revents, though only POLLIN was asked for, so the read
            // below gets to see the end of the stream.
            if (polls[k].revents == 0)
                continue;
            ssize_t got = read(polls[k].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[which[k]]->append(chunk, static_cast<size_t>(got));
                if (watched > 0) {
                    long seen = PeakResidentKb(watched);
                    // An exited process reads as 0, which must not replace the peak already seen.
                    if (seen > *peakKb)
                        *peakKb = seen;
                }
            } else if (got == 0 || errno != EINTR) {
                open[which[k]] = false;
                --openCount;
            }
        }
    }
    return true;
}

} // namespace

RunResult RunVorbix(const std::vector<std::string>& args, const RunOptions& options) {
    RunResult result;
    std::string stdinPath = WriteTempFile("stdin.txt", options.stdinText);
    int outPipe[2];
    int errPipe[2];
    int terminal = -1;
    int terminalChild = -1;
    if (pipe(outPipe) != 0)
        return result;
    if (options.stderrOnTerminal) {
        if (openpty(&terminal, &terminalChild, nullptr, nullptr, nullptr) != 0)
            return result;
    } else if (pipe(errPipe) != 0) {
        return result;
    }

    std::vector<std::string> env = ChildEnvironment(options.env);
    std::vector<char*> envp;
    // These pointers refer into env's strings, so env must stay unchanged until execve.
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{VORBIX_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child == 0) {
        int in = open(stdinPath.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(outPipe[1], 1);
        dup2(options.stderrOnTerminal ? terminalChild : errPipe[1], 2);
        // Changing directory after opening the input lets a relative stdinPath still resolve from
        // the test's own directory.
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
            _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held a write end open, its reads would never report the end.
    close(outPipe[1]);
    int errRead = options.stderrOnTerminal ? terminal : errPipe[0];
    close(options.stderrOnTerminal ? terminalChild : errPipe[1]);
    auto start = std::chrono::steady_clock::now();
    if (!Drain({outPipe[0], errRead}, {&result.out, &result.err}, options.watchMemory ? child : 0,
               &result.peakResidentKb, start + std::chrono::seconds(options.timeoutSeconds))) {
        result.timedOut = true;
        kill(child, SIGKILL);
        Drain({outPipe[0], errRead}, {&result.out, &result.err}, 0, &result.peakResidentKb,
              std::chrono::steady_clock::time_point::max());
    }
    close(outPipe[0]);
    close(errRead);
    int status = 0;
    waitpid(child, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
