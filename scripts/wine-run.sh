#!/usr/bin/env bash
# Runs a Windows program under Wine with the loader of its bitness. Both Windows trees use it as
# CMake's emulator (cmake/toolchain-*-mingw.cmake), and the scripts start Wine through it.
# Usage: wine-run.sh 32|64 PROGRAM [ARGUMENTS...]
#
# Debian's `wine` wrapper prefers the 32-bit loader for every program, so the loader is picked
# here by the program's bitness: /usr/lib/wine/wine64 for 64-bit, /usr/lib/wine/wine for 32-bit
# (Debian), else `wine64` / `wine` on PATH. Some machines cannot run 32-bit Linux programs at all
# (install-deps.sh then registers qemu's i386 emulator for them where it can); when Wine's 32-bit
# loader does not start, that is said in one line on stderr and the exit status is 77, which the
# Wine tests take as "skipped".
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: wine-run.sh 32|64 PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
bits=$1
shift
case "$bits" in
  32) candidates=(/usr/lib/wine/wine wine) ;;
  64) candidates=(/usr/lib/wine/wine64 wine64 wine) ;;
  *)
    echo "wine-run.sh: the bitness is 32 or 64, not '$bits'" >&2
    exit 2
    ;;
esac
loader=
for candidate in "${candidates[@]}"; do
  if [ -x "$candidate" ] || { [[ "$candidate" != /* ]] && command -v "$candidate" >/dev/null; }; then
    loader=$candidate
    break
  fi
done
if [ -z "$loader" ]; then
  echo "wine-run.sh: no Wine loader for $bits-bit programs (install Wine: scripts/install-deps.sh)" >&2
  exit 127
fi
# A loader the kernel cannot execute fails at once with status 126 ("Exec format error").
probe=$("$loader" --version 2>&1)
status=$?
if [ $status -eq 126 ] || [[ "$probe" == *"Exec format error"* ]]; then
  echo "skipped: this machine cannot run $bits-bit programs, so Wine's $bits-bit loader does not start" >&2
  exit 77
fi
exec "$loader" "$@"
