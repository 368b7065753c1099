"""VORBIX in Python: neural network models stored as ENN files, evaluated by the same C++ core as
the Excel add-ins and the command-line tool `vorbix`, with the same bits."""

from vorbix._vorbix import LoadError, __version__
from vorbix._model import Model
from vorbix._writer import write_enn
from vorbix._converters import from_sklearn, from_torch
from vorbix._onnx import from_onnx, to_onnx

__all__ = [
    "Model",
    "LoadError",
    "__version__",
    "write_enn",
    "from_torch",
    "from_sklearn",
    "to_onnx",
    "from_onnx",
]
