#!/usr/bin/env bash
# vorbix.exe under Wine against the native vorbix: eval, score, info and check on the sample model
# give the same standard output, byte for byte, and the same exit status; so does --version,
# which names VERSION where the tool knows the option.
# Usage: compare_cli.sh WINE_RUN VORBIX_EXE NATIVE_VORBIX EXAMPLES_DIR VERSION
set -uo pipefail
wine_run=$1 exe=$2 native=$3 examples=$4 version=$5
if [ ! -x "$native" ]; then
  echo "no native tool $native (build the native tree): skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$examples/sample.enn" "$examples/sample_rows.csv" "$work/"
printf '242.4;3.42;4.87;51.4\r\nx;1\r\n1e3 2 3 4\r\n' >"$work/crlf.csv"
cd "$work" || exit 1
failures=0
# The native tool must work for the comparison to mean anything.
if [ "$("$native" eval sample.enn 242.4 3.42 4.87 51.4)" != 46.7699127 ]; then
  echo "FAIL: the native tool does not give the sample's documented result"
  exit 1
fi
while IFS= read -r line; do
  read -r -a args <<<"$line"
  "$native" "${args[@]}" >native.out 2>/dev/null
  native_status=$?
  bash "$wine_run" 64 "$exe" "${args[@]}" >wine.out 2>wine.err
  wine_status=$?
  if [ $wine_status -eq 77 ] && grep -q "does not start" wine.err; then
    echo "Wine's loader does not start here: skipped"
    exit 77
  fi
  if [ "${args[0]}" = --version ] && [ $native_status -eq 0 ] && ! grep -qF "$version" wine.out; then
    echo "FAIL: vorbix --version does not name $version: $(head -c 200 wine.out)"
    failures=$((failures + 1))
  fi
  if ! cmp -s native.out wine.out || [ $native_status -ne $wine_status ]; then
    echo "FAIL: vorbix ${args[*]}: exit $native_status natively, $wine_status under Wine"
    diff <(od -c native.out) <(od -c wine.out) | head -20
    failures=$((failures + 1))
  else
    echo "same: vorbix ${args[*]} ($(wc -c <native.out) bytes, exit $native_status)"
  fi
done <<'COMMANDS'
eval sample.enn 242.4 3.42 4.87 51.4
eval sample.enn 242.4 3.42
eval sample.enn 1e300 0 -0 5
score sample.enn sample_rows.csv
score sample.enn crlf.csv
info sample.enn
check sample.enn
eval missing.enn 1
--version
COMMANDS
[ $failures -eq 0 ]
