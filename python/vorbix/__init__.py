"""VORBIX in Python: neural network models stored as ENN files, evaluated by the same C++ core as
the Excel add-ins and the command-line tool `vorbix`, with the same bits."""

from vorbix._vorbix import LoadError, __version__
from vorbix._model import Model

__all__ = ["Model", "LoadError", "__version__"]
