#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, in three passes:
#   release  the optimised build (gcc): the program, benchmarks and every test program; every test runs
#   asan     gcc under AddressSanitizer and UndefinedBehaviorSanitizer (float-cast-overflow included):
#            the libraries (in unity batches) and every test program; every test runs again
#   clang    clang 14 under the same sanitizers, without precompiled headers: every library (in unity
#            batches) and the test programs of the parsers (scripts/build.sh names them; built for
#            clang's warnings and includes, their tests ran in both passes above), then the fuzz
#            targets, linked a group at a time, each group's corpora replayed (scripts/fuzz-regress.sh)
# Prints the time each stage took.
# Usage: scripts/test.sh [--fast]   (--fast: the optimised build and its tests only)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Every build of the run uses -Werror (gcc and clang 14 alike): a new warning stops a submission
# instead of joining a pile. scripts/warnings.sh --check guards the logs as well, with no folder exempt.
werror=ON
export QV_WARNINGS_ALLOWED=''

export QV_CMAKE_ARGS="-DQV_BUILD_TESTS=ON -DQV_WERROR=$werror ${QV_CMAKE_ARGS:-}"
jobs=$(nproc)
logs="$root/build/logs"
timings=()
report() {
  ((${#timings[@]})) || return 0
  echo "test.sh: stage times" >&2
  printf '  %s\n' "${timings[@]}" >&2
}
trap report EXIT
stage() {
  local name=$1 t0=$SECONDS status=0
  shift
  "$@" || status=$?
  timings+=("$(printf '%-14s %5d s%s' "$name" $((SECONDS - t0)) "$( ((status)) && echo ' FAILED')")")
  return $status
}
build() {  # build FLAVOUR: builds, keeps the log, and fails on a warning outside the allowed folders
  local flavour=$1
  mkdir -p "$logs"
  "$root/scripts/build.sh" "$flavour" 2>&1 | tee "$logs/build-$flavour.log" || return 1
  "$root/scripts/warnings.sh" --check "$logs/build-$flavour.log" || return 1
  # The size of each tree and the disk left, so that a run short of disk shows which tree outgrew it.
  echo "test.sh: build/$flavour holds $(du -sh "$root/build/$flavour" | cut -f1);" \
    "$(df -Ph "$root" | awk 'NR == 2 {print $4}') left on the disk" >&2
}
run_tests() {  # run_tests FLAVOUR
  (cd "$root/build/$1" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs")
}
# With QV_PRUNE_BUILDS=1 (the CI's clean clones) a flavour's tree goes once its tests have passed: the
# three trees together outgrow the disk a run has, and a clone is never built again.
prune() {  # prune FLAVOUR
  [[ "${QV_PRUNE_BUILDS:-0}" == 1 ]] && rm -rf "$root/build/$1"
  return 0
}

# A run needs about 3 GB under build/ for the optimised tree, 13 GB for the sanitizer tree and 45 GB for
# the clang tree (its fuzz targets link every library they use, sanitized, at -O0), besides the compiler
# cache; a full disk shows up as a linker's "failed to write", so say up front when there is too little.
free_kb=$(df -Pk "$root" | awk 'NR == 2 {print $4}')
echo "test.sh: $((free_kb / 1048576)) GiB free on the disk holding $root" >&2
need=$([[ "${QV_PRUNE_BUILDS:-0}" == 1 ]] && echo 50 || echo 65)
if ((free_kb < need * 1048576)); then
  echo "test.sh: warning: less than $need GiB free; the sanitizer and clang builds may run out of disk" >&2
fi
stage install "$root/scripts/install-deps.sh" --tests
stage "release build" build release
stage "release tests" run_tests release
if [[ "${1:-}" != "--fast" ]]; then
  prune release
  stage "asan build" build asan
  stage "asan tests" run_tests asan
  prune asan
  stage "clang build" build clang
  stage "corpus replay" "$root/scripts/fuzz-regress.sh"
fi
