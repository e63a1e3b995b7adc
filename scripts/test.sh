#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, in three passes:
#   release  the optimised build (gcc): the program, benchmarks and every test program; every test runs
#   asan     gcc under AddressSanitizer and UndefinedBehaviorSanitizer (float-cast-overflow included):
#            the libraries (in unity batches) and every test program; every test runs again
#   clang    clang 14 under the same sanitizers, without precompiled headers: every library (in unity
#            batches) and the test programs of the parsers (scripts/build.sh names them; built for
#            clang's warnings and includes, their tests ran in both passes above), then the fuzz
#            driver holding every fuzz target, and each target's corpus replayed (scripts/fuzz-regress.sh)
# Every stage runs even when an earlier one failed (a stage whose build failed is reported skipped),
# so one red test does not hide the others; the run ends with a table of each stage's time, PASSED,
# FAILED or SKIPPED, how many compile and link steps each build ran at once (its job pool, sized from
# the memory available: cmake/job_pool.cmake) and each build tree's size, and exits 1 when any stage did
# not pass. The sanitizer and clang trees lose their object files once they are done with (thin below).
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
rows=()
failed=0
rm -f "$logs"/failed-*.txt "$logs"/failures-*.txt  # the failures of an earlier run in this tree are not this one's
report() {
  ((${#rows[@]})) || return 0
  echo "test.sh: stages" >&2
  printf '  %s\n' "${rows[@]}" >&2
  cat "$logs"/failed-*.txt 2>/dev/null | head -40 | sed 's/^/  failed /' >&2 || true
  cat "$logs"/failures-*.txt 2>/dev/null | head -60 | sed 's/^/  said /' >&2 || true
}
trap report EXIT
# stage NAME COMMAND...: runs the command and adds its row to the table; a failure is remembered and
# the run goes on.
stage() {
  local name=$1 t0=$SECONDS status=0
  shift
  "$@" || status=$?
  local result=PASSED
  ((status)) && { result=FAILED; failed=1; }
  rows+=("$(printf '%-14s %5d s  %s' "$name" $((SECONDS - t0)) "$result")")
  return 0
}
# skip NAME REASON: a stage that cannot run because what it needs was not built; it counts as failed.
skip() {
  rows+=("$(printf '%-14s %5s    %s' "$1" - "SKIPPED ($2)")")
  failed=1
}
declare -A compiled=()  # flavour -> 1 once its build compiled (its tests can run, warnings or not)
build() {  # build FLAVOUR: builds, keeps the log, and fails on a compiler warning
  local flavour=$1
  mkdir -p "$logs"
  "$root/scripts/build.sh" "$flavour" 2>&1 | tee "$logs/build-$flavour.log" || return 1
  compiled[$flavour]=1
  # The job pool the tree chose from the memory available (scripts/build.sh printed it too).
  [[ -f "$root/build/$flavour/job-pool.txt" ]] &&
    rows+=("$(printf '%-14s %s' "$flavour pool" "$(cat "$root/build/$flavour/job-pool.txt")")")
  "$root/scripts/warnings.sh" --check "$logs/build-$flavour.log" || return 1
}
# GTEST_BRIEF keeps a failing shard's output to its failures, so that a log cut short still shows them;
# the names of the failed cases are kept for the table at the end.
run_tests() {  # run_tests FLAVOUR
  local status=0
  (cd "$root/build/$1" && GTEST_BRIEF=1 ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs") || status=$?
  mkdir -p "$logs"
  {
    sed -E 's/^[0-9]+:/test program /' "$root/build/$1/Testing/Temporary/LastTestsFailed.log" 2>/dev/null
    grep -h -E '^\[  FAILED  \] [A-Za-z_0-9/.]+' "$root/build/$1/Testing/Temporary/LastTest.log" 2>/dev/null |
      sed -E 's/ \([0-9]+ ms\)$//' | sort -u
  } | sed "s/^/$1: /" > "$logs/failed-$1.txt" || true
  # What each failure said (its assertion and the lines after it, a sanitizer's report line), so that a run
  # whose log is cut short still shows why, not only which test.
  awk '/: Failure$/ {n = 8; print; next}
       /^==[0-9]+==ERROR|^SUMMARY: / {print; next}
       n > 0 {if ($0 ~ /^\[/) {n = 0; next} print; n--}' \
    "$root/build/$1/Testing/Temporary/LastTest.log" 2>/dev/null | cut -c1-300 | sed "s/^/$1: /" \
    > "$logs/failures-$1.txt" || true
  return $status
}
# tests FLAVOUR: the flavour's tests, when its build compiled.
tests() {
  if [[ -n "${compiled[$1]:-}" ]]; then
    stage "$1 tests" run_tests "$1"
  else
    skip "$1 tests" "$1 build failed"
  fi
}
# The size of a tree once its stages are over, and the disk left, so that a run short of disk shows
# which tree outgrew it.
measure() {  # measure FLAVOUR
  [[ -d "$root/build/$1" ]] || return 0
  rows+=("$(printf '%-14s %7s  %s' "build/$1" "$(du -sh "$root/build/$1" | cut -f1)" \
    "($(df -Ph "$root" | awk 'NR == 2 {print $4}') left on the disk)")")
}
# A tree's object files and precompiled headers go once what was built from them is linked and its
# tests have run: the three trees whole (3.7, 9.6 and 8 GB) outgrow 20 GB of disk together, and what is
# left still runs its tests again (a later build compiles the objects anew, from the compiler cache).
# QV_KEEP_OBJECTS=1 keeps them.
thin() {  # thin FLAVOUR [SUBFOLDER]
  [[ "${QV_KEEP_OBJECTS:-0}" == 1 ]] && return 0
  local tree="$root/build/$1${2:+/$2}"
  [[ -d "$tree" ]] || return 0
  find "$tree" -path '*/CMakeFiles/*' \( -name '*.o' -o -name '*.gch' -o -name '*.pch' \) -type f -delete
}
# With QV_PRUNE_BUILDS=1 (the CI's clean clones) a flavour's tree goes once its tests have run: the
# three trees together outgrow the disk a run has, and a clone is never built again. The test log is
# kept under build/logs.
prune() {  # prune FLAVOUR
  [[ "${QV_PRUNE_BUILDS:-0}" == 1 ]] || return 0
  local last="$root/build/$1/Testing/Temporary/LastTest.log"
  [[ -f "$last" ]] && cp "$last" "$logs/tests-$1.log"
  rm -rf "$root/build/$1"
}

# A run needs about 3 GB under build/ for the optimised tree, 13 GB for the sanitizer tree and 10 GB for
# the clang tree (its libraries and the one fuzz driver, sanitized, at -O0), besides the compiler cache; a full disk shows up as a linker's "failed to write", so say up front when there is too little.
free_kb=$(df -Pk "$root" | awk 'NR == 2 {print $4}')
echo "test.sh: $((free_kb / 1048576)) GiB free on the disk holding $root" >&2
need=$([[ "${QV_PRUNE_BUILDS:-0}" == 1 ]] && echo 25 || echo 30)
if ((free_kb < need * 1048576)); then
  echo "test.sh: warning: less than $need GiB free; the sanitizer and clang builds may run out of disk" >&2
fi
stage install "$root/scripts/install-deps.sh" --tests
flavours=(release)
[[ "${1:-}" == "--fast" ]] || flavours+=(asan)
for flavour in "${flavours[@]}"; do
  stage "$flavour build" build "$flavour"
  tests "$flavour"
  measure "$flavour"
  # The sanitizer tree is the largest; its objects go before the clang tree is built beside it.
  [[ "$flavour" == asan ]] && thin asan
  prune "$flavour"
done
if [[ "${1:-}" != "--fast" ]]; then
  stage "clang build" build clang
  # The clang test programs are linked (and go below); their objects are not needed for the fuzz
  # driver, which links the libraries' archives.
  thin clang tests
  if [[ -n "${compiled[clang]:-}" ]]; then
    stage "corpus replay" "$root/scripts/fuzz-regress.sh"
  else
    skip "corpus replay" "clang build failed"
  fi
  # The clang tree's test programs are linked to show they link; their tests ran in both passes above,
  # so the programs go (QV_KEEP_CLANG_PROGRAMS=1 keeps them, as it keeps the fuzz driver).
  [[ "${QV_KEEP_CLANG_PROGRAMS:-0}" == 1 ]] || rm -f "$root"/build/clang/tests/*_tests
  # The fuzz driver is linked and its corpora replayed: the libraries' objects go too.
  thin clang
  measure clang
fi
exit $failed
