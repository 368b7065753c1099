#!/usr/bin/env bash
# Configures and builds both presets: build/native (Linux) and build/win32 (VORBIX32.xll).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
