#!/usr/bin/env bash
# The user's install of the Python package, as a test: a virtual environment over Debian's
# interpreter that sees the system's packages (numpy, pybind11, setuptools), pip without build
# isolation (nothing is fetched from PyPI), then the import.
#   scripts/check-python-install.sh VENV_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
venv=${1:?usage: check-python-install.sh VENV_DIR}
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 "$venv/bin/pip" install -q --no-build-isolation ./python
# From outside the source tree, so that the installed package is the one imported.
cd "$venv"
"$venv/bin/python" -c "import vorbix"
# The sample's first row, as `vorbix eval` prints it.
"$venv/bin/python" - "$OLDPWD/examples/sample.enn" <<'PY'
import sys
import vorbix
value = vorbix.Model(sys.argv[1]).predict([242.4, 3.42, 4.87, 51.4])
print("vorbix", vorbix.__version__, "from", vorbix.__file__, value)
sys.exit(0 if "%.9g" % value == "46.7699127" else 1)
PY
