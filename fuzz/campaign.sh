#!/usr/bin/env bash
# A longer fuzzing campaign: every fuzz target (or the ones named) runs for <seconds>, one per
# core, on a corpus that persists between campaigns in build/fuzz/campaign/<target> (seeded from
# fuzz/corpus/<target>). Crashes, leaks and slow inputs land in build/fuzz/campaign/artifacts;
# the executions of each target are printed at the end. Builds build/fuzz first if needed.
# Usage: bash fuzz/campaign.sh <seconds> [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/campaign.sh <seconds> [target ...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_load_net fuzz_tokens fuzz_worksheet fuzz_rows)

if [ ! -f build/fuzz/CMakeCache.txt ]; then
  cmake --preset fuzz >/dev/null
fi
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]}"

root=build/fuzz/campaign
mkdir -p "$root/artifacts"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$root/$target"
  cp -n fuzz/corpus/"$target"/* "$root/$target/" 2>/dev/null || true
  nice build/fuzz/fuzz/"$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$root/artifacts/$target-" "$root/$target" \
    >"$root/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "${targets[$i]}: FAILED, see $root/${targets[$i]}.log and $root/artifacts" >&2
    status=1
  fi
  echo "${targets[$i]}: $(grep -m1 stat::number_of_executed_units "$root/${targets[$i]}.log" || echo 'no stats')"
done
exit $status
