#!/usr/bin/env bash
# Runs one fuzz target for a bounded time on a fresh copy of its seed corpus (the fuzzer adds
# what it finds to the copy, never to the sources). Exits non-zero on any crash, leak, sanitizer
# report or timeout; the input that caused it is kept in the run directory.
# Usage: run_fuzzer.sh <fuzzer> <seed corpus> <run dir> <seconds> [more libFuzzer flags]
set -euo pipefail
fuzzer=$1 seeds=$2 run=$3 seconds=$4
shift 4
rm -rf "$run/corpus"
mkdir -p "$run/corpus" "$run/artifacts"
cp "$seeds"/* "$run/corpus/"
exec "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$run/artifacts/" "$@" "$run/corpus"
