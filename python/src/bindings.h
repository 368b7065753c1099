// The parts of the extension module vorbix._vorbix, each added by its own file.
#pragma once

#include <pybind11/pybind11.h>

// LoadError and the loaded model (_LoadedModel): attributes, scoring, the pattern check.
void BindModel(pybind11::module_& module);

// The command-line tool's commands, for `python -m vorbix`.
void BindCommands(pybind11::module_& module);

// The baseline of the speed comparison: the core's batch pass timed on the same rows.
void BindBench(pybind11::module_& module);

// Writing ENN files: a network from arrays as its file's text, a loaded model's text and arrays.
void BindWriter(pybind11::module_& module);
