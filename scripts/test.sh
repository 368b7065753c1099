#!/usr/bin/env bash
# The whole test suite in one ctest run: installs the tools, builds the six trees and runs
#   build/native    unit, behaviour and command-line tests, the load cycles under valgrind,
#                   the sources' formatting;
#   build/win32     the same core and add-in tests under Wine, through the real VORBIX32.xll;
#   build/win64     the same again through the real VORBIX64.xll;
#   build/sanitize  every native test under AddressSanitizer and UndefinedBehaviorSanitizer;
#   build/fuzz      each libFuzzer target for a bounded time;
#   build/tsan      the core's thread test under ThreadSanitizer.
# Both Windows trees run in one 64-bit Wine prefix. On a machine that cannot start one of Wine's
# loaders, that tree's Wine tests show as skipped (its export checks still run); install-deps.sh
# first gives a kernel that cannot run 32-bit programs qemu's emulator for them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
bash scripts/hardening.sh
# The one place that writes the top-level test file: one ctest run over every tree.
printf 'subdirs("native" "win32" "win64" "sanitize" "fuzz" "tsan")\n' > build/CTestTestfile.cmake
source scripts/wine-prefix.sh
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
# Says once, up front, which loader cannot start here.
for bits in 32 64; do bash scripts/wine-run.sh "$bits" --version >/dev/null || true; done
ctest --test-dir build --output-on-failure -j "$(nproc)"
