#!/usr/bin/env bash
# The whole test suite: installs the tools, builds both presets and runs every test (the
# native ones and the win32 ones under Wine) in one ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
source scripts/wine-prefix.sh
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
ctest --test-dir build --output-on-failure -j "$(nproc)"
