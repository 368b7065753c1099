// `python -m vorbix score ...`: the command-line tool's own score command, in this process.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bindings.h"
#include "cli/commands.h"

namespace py = pybind11;

namespace {

// Runs `vorbix score ARGS...` with the tool's output on the process's standard output and
// error; returns its exit status.
int RunScore(const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    py::gil_scoped_release unlocked;
    const int status = RunScoreCommand(static_cast<int>(copies.size()), argv.data());
    if (std::fflush(stdout) != 0) {
        std::fputs("vorbix: error writing to standard output\n", stderr);
        return 1;
    }
    return status;
}

} // namespace

void BindCommands(py::module_& module) {
    module.def("run_score_command", &RunScore, py::arg("args"));
}
