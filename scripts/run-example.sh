#!/usr/bin/env bash
# The main job: installs the tools, builds VORBIX32.xll, and runs the demo host under Wine. The
# host loads the add-in as Excel does, evaluates a few formulas on the sample model (copied to
# c:\vorbix\ of a private Wine prefix) and prints them, the trace log and where the add-in is.
# VORBIX_SKIP_BUILD=1 reuses an existing build; VORBIX_WIN32_DIR names it (default build/win32).
set -euo pipefail
cd "$(dirname "$0")/.."
win32_dir=${VORBIX_WIN32_DIR:-build/win32}
if [ -z "${VORBIX_SKIP_BUILD:-}" ]; then
  bash scripts/install-deps.sh
  bash scripts/build.sh
fi
own_prefix=${VORBIX_WINEPREFIX:-}
source scripts/wine-prefix.sh
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  # A prefix made for this run goes; one the caller named stays.
  if [ -z "$own_prefix" ]; then rm -rf "$WINEPREFIX"; fi
}
trap cleanup EXIT
mkdir -p "$WINEPREFIX/drive_c/vorbix"
cp examples/sample.enn "$WINEPREFIX/drive_c/vorbix/sample.enn"
wine "$win32_dir/vorbix_host.exe"
