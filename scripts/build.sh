#!/usr/bin/env bash
# Configures and builds the three main presets: build/native (Linux), build/win32 (VORBIX32.xll,
# for 32-bit Excel) and build/win64 (VORBIX64.xll, for 64-bit Excel).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for preset in native win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
