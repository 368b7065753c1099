#!/usr/bin/env bash
# Rows per second of three CSV scorers on one file: `vorbix score`, a FANN-based scorer
# (bench/fann_scorer.cpp: fann_run per row) and numpy with pandas (bench/numpy_scorer.py: the
# layers as matrix products over all rows). The file and the model come from score_bench
# (ROWS rows of 28 inputs, default 1,000,000; a 28-20-1 model with direct weights). FANN and
# numpy run a 28-20-1 network with random weights and no direct weights: the figures compare
# speed, not results, which differ. Each scorer runs RUNS times (default 5), results to
# /dev/null; the median wall time counts. Too slow for the test command: run it by hand.
#
#   scripts/compare-scorers.sh [ROWS] [RUNS]      uses build/native (VORBIX_BUILD_DIR to change)
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
runs=${2:-5}
build=${VORBIX_BUILD_DIR:-build/native}
python=/usr/bin/python3 # Debian's, with python3-pandas and python3-numpy

cmake --build "$build" -j2 --target vorbix score_bench fann_scorer >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/score_bench" --write "$work" "$rows" >/dev/null

# Median wall seconds of `runs` runs of the command.
median_seconds() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

echo "$rows rows of 28 inputs, $(du -m "$work/rows.csv" | cut -f1) MB of CSV; median of $runs runs"
printf '%-34s %12s %14s\n' scorer seconds rows/s
report() {
  local name=$1
  shift
  local seconds
  seconds=$(median_seconds "$@")
  awk -v n="$name" -v s="$seconds" -v r="$rows" 'BEGIN {printf "%-34s %12.3f %14.0f\n", n, s, r / s}'
}
report "vorbix score (28-20-1, direct)" "$build/vorbix" score "$work/model.enn" "$work/rows.csv"
report "FANN fann_run per row (28-20-1)" "$build/bench/fann_scorer" 28 20 "$work/rows.csv"
report "numpy + pandas (28-20-1)" "$python" bench/numpy_scorer.py 28 20 "$work/rows.csv"
