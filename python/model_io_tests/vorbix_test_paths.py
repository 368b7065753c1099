"""Where the tests find the sample model and the command-line tool: from the environment that
ctest sets, or beside the source tree."""

import os

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

SAMPLE = os.environ.get("VORBIX_SAMPLE", os.path.join(_ROOT, "examples", "sample.enn"))
SAMPLE_ROWS = os.path.join(_ROOT, "examples", "sample_rows.csv")
EXAMPLES = os.path.join(_ROOT, "examples")
VORBIX_TOOL = os.environ.get("VORBIX_TOOL", os.path.join(_ROOT, "build", "native", "vorbix"))
