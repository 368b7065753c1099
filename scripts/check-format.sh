#!/usr/bin/env bash
# Fails, naming the files, when a C++ source differs from what clang-format makes of it
# (.clang-format at the top of the tree). Checks every source git tracks, in whatever folder.
# Usage: check-format.sh [clang-format]
set -uo pipefail
cd "$(dirname "$0")/.."
tool=${1:-clang-format}
# No list of sources (git missing, or not a checkout) is a failure, not "all formatted".
if ! sources=$(git ls-files -- '*.cpp' '*.h') || [ -z "$sources" ]; then
  echo "cannot list the sources with git ls-files" >&2
  exit 1
fi
bad=()
while IFS= read -r file; do
  "$tool" --dry-run -Werror "$file" >/dev/null 2>&1 || bad+=("$file")
done <<< "$sources"
if [ ${#bad[@]} -gt 0 ]; then
  echo "not formatted with clang-format:" "${bad[@]}" >&2
  exit 1
fi
echo "all sources formatted"
