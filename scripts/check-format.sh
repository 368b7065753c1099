#!/usr/bin/env bash
# Fails, naming the files, when a C++ source differs from what clang-format makes of it
# (.clang-format at the top of the tree). Checks every source git tracks, in whatever folder.
# Usage: check-format.sh [clang-format]
set -uo pipefail
cd "$(dirname "$0")/.."
tool=${1:-clang-format}
if ! command -v "$tool" >/dev/null; then
  echo "cannot run $tool" >&2
  exit 1
fi
# No list of sources (git missing, or not a checkout) is a failure, not "all formatted".
if ! sources=$(git ls-files -- '*.cpp' '*.h') || [ -z "$sources" ]; then
  echo "cannot list the sources with git ls-files" >&2
  exit 1
fi
# One clang-format run over every source (a process per file takes half a minute); only when it
# finds something are the files checked one by one, to name them.
mapfile -t files <<< "$sources"
if "$tool" --dry-run -Werror "${files[@]}" >/dev/null 2>&1; then
  echo "all sources formatted"
  exit 0
fi
bad=()
for file in "${files[@]}"; do
  "$tool" --dry-run -Werror "$file" >/dev/null 2>&1 || bad+=("$file")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "not formatted with clang-format:" "${bad[@]}" >&2
else
  echo "clang-format failed on the sources as a whole, but on none of them alone" >&2
fi
exit 1
