#!/usr/bin/env bash
# Fails, naming the files, when a C++ source differs from what clang-format makes of it
# (.clang-format at the top of the tree). Usage: check-format.sh [clang-format]
set -uo pipefail
cd "$(dirname "$0")/.."
tool=${1:-clang-format}
bad=()
while IFS= read -r -d '' file; do
  "$tool" --dry-run -Werror "$file" >/dev/null 2>&1 || bad+=("$file")
done < <(find cli excel addin import model trace host tests bench fuzz \
              \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null)
if [ ${#bad[@]} -gt 0 ]; then
  echo "not formatted with clang-format:" "${bad[@]}" >&2
  exit 1
fi
echo "all sources formatted"
