// vorbix._vorbix: the C++ side of the Python package.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "vorbix_version.h"

PYBIND11_MODULE(_vorbix, module) {
    module.doc() = "The evaluation core of VORBIX, as the Python package vorbix uses it.";
    module.attr("__version__") = VORBIX_VERSION;
    BindModel(module);
    BindCommands(module);
    BindBench(module);
    BindWriter(module);
}
