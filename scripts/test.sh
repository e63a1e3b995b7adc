#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the optimised build first, then
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzzers' corpora.
# Usage: scripts/test.sh [--fast]   (--fast skips the sanitizer pass)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests
jobs=$(nproc)
"$root/scripts/build.sh" release
(cd "$root/build/release" && ctest --output-on-failure -j "$jobs")
if [[ "${1:-}" != "--fast" ]]; then
  "$root/scripts/build.sh" asan
  (cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs")
  "$root/scripts/fuzz-regress.sh"
fi
