#!/usr/bin/env bash
# The main job: installs the tools, builds both add-ins, and runs the demo host of each Windows
# tree under Wine: build/win32/vorbix_host.exe with VORBIX32.xll, build/win64/vorbix_host.exe with
# VORBIX64.xll. Each host loads its add-in as Excel does, evaluates a few formulas on the sample
# model (copied to c:\vorbix\ of a private Wine prefix) and prints them, the trace log and where
# the add-in is. The first host's output is shown in full; the second's is compared with it and
# must be the same but for the add-in's path and the functions that only VORBIX64.xll registers.
# A host this machine cannot run is named, with why.
# VORBIX_SKIP_BUILD=1 reuses an existing build; VORBIX_WIN32_DIR and VORBIX_WIN64_DIR name the
# trees (default build/win32 and build/win64).
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A tree=([32]=${VORBIX_WIN32_DIR:-build/win32} [64]=${VORBIX_WIN64_DIR:-build/win64})
if [ -z "${VORBIX_SKIP_BUILD:-}" ]; then
  bash scripts/install-deps.sh
  bash scripts/build.sh
fi
own_prefix=${VORBIX_WINEPREFIX:-}
source scripts/wine-prefix.sh
errors=$(mktemp)
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -f "$errors"
  # A prefix made for this run goes; one the caller named stays.
  if [ -z "$own_prefix" ]; then rm -rf "$WINEPREFIX"; fi
}
trap cleanup EXIT
mkdir -p "$WINEPREFIX/drive_c/vorbix"
cp examples/sample.enn "$WINEPREFIX/drive_c/vorbix/sample.enn"

# What must be the same for both add-ins: the table and the trace log, that is everything but the
# lines that name the add-in's file and the list of registered functions. VORBIX64.xll registers
# the array functions after the ones both add-ins share, so one list must begin with the other
# (compared without the carriage returns that end the lines of Windows programs).
comparable() { grep -v -e '^Loaded ' -e '^Registered:' -e '^The add-in: '; }
registered() { sed -n 's/^Registered://p' | tr -d '\r'; }

shown=        # the add-in whose output was printed in full
shown_text=
shown_functions=
notes=()
for bits in 32 64; do
  xll=VORBIX$bits.xll
  host=${tree[$bits]}/vorbix_host.exe
  if [ ! -f "$host" ]; then
    notes+=("$xll: not run: $host is not built")
    continue
  fi
  status=0
  output=$(bash scripts/wine-run.sh "$bits" "$host" 2>"$errors") || status=$?
  if [ "$status" -eq 77 ]; then
    notes+=("$xll: not run: $(sed -n 's/^skipped: //p' "$errors" | head -n 1)")
    continue
  fi
  if [ "$status" -ne 0 ]; then
    printf '%s\n' "$output"
    cat "$errors" >&2
    echo "$host failed (exit status $status)" >&2
    exit 1
  fi
  if [ -z "$shown" ]; then
    printf '%s\n' "$output"
    shown=$xll
    shown_text=$(printf '%s\n' "$output" | comparable)
    shown_functions=$(printf '%s\n' "$output" | registered)
    continue
  fi
  functions=$(printf '%s\n' "$output" | registered)
  if [[ "$functions" != "$shown_functions"* && "$shown_functions" != "$functions"* ]]; then
    printf '\n%s\n' "$output"
    echo "$xll registers other functions than $shown" >&2
    exit 1
  fi
  if [ "$(printf '%s\n' "$output" | comparable)" = "$shown_text" ]; then
    notes+=("$xll ($host): the same table and trace log as $shown above")
  else
    printf '\n%s\n' "$output"
    echo "$xll gives another output than $shown" >&2
    exit 1
  fi
done
echo
for note in "${notes[@]}"; do echo "$note"; done
if [ -z "$shown" ]; then
  echo "no demo host could run on this machine" >&2
  exit 1
fi
