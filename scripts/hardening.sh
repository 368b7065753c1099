#!/usr/bin/env bash
# Configures and builds the three hardening trees:
#   build/sanitize  every native test under AddressSanitizer and UndefinedBehaviorSanitizer, leak
#                   detection on (the `sanitize` preset);
#   build/fuzz      clang's libFuzzer targets (fuzz/, the `fuzz` preset), also under ASan and
#                   UBSan, each a CTest test that fuzzes for a bounded time, and the native tests
#                   built with clang;
#   build/tsan      the core, the add-in library and their thread tests only (core_threads_tests,
#                   cache_threads_tests), under clang's ThreadSanitizer (the `tsan` preset); a
#                   race report fails the test.
# Run the tests with `ctest --test-dir build/sanitize`, `ctest --test-dir build/fuzz` and
# `ctest --test-dir build/tsan`.
# A longer fuzzing campaign: `bash fuzz/campaign.sh <seconds>`.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VORBIX_JOBS:-$(nproc)}

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
