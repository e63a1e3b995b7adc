#!/usr/bin/env bash
# The load-proof run: runs the interface and application tests (every window test among them) RUNS
# times in a row with `ctest -j 32` while the machine is kept at a load of at least three times its
# cores, and reports each run's failures and the load seen.
#
# The load is kept, not merely added: every two seconds the number of runnable tasks is read
# (/proc/stat's procs_running), and spinning processes are started or stopped so that it stays at
# the target whatever else the machine is doing (the tests themselves, builds). A test that passes
# here does not depend on how fast the machine is.
#
# Usage: scripts/load-run.sh FLAVOUR [RUNS] [TARGET]   e.g. scripts/load-run.sh release 20
#   FLAVOUR  a built tree under build/ (release or asan)
#   RUNS     how many times the tests run (20)
#   TARGET   the runnable tasks to keep (three per core)
# Output: build/logs/load-FLAVOUR/run-N.log per run, load.log (a sample every 2 s), and a summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:?usage: scripts/load-run.sh FLAVOUR [RUNS] [TARGET]}
runs=${2:-20}
target=${3:-$(($(nproc) * 3))}
[[ "$runs" =~ ^[0-9]+$ && "$target" =~ ^[0-9]+$ ]] || { echo "load-run: RUNS and TARGET are numbers" >&2; exit 2; }
tree="$root/build/$flavour"
[[ -f "$tree/CTestTestfile.cmake" ]] || { echo "load-run: build/$flavour is not built (scripts/build.sh $flavour)" >&2; exit 2; }
out="$root/build/logs/load-$flavour"
mkdir -p "$out"
: >"$out/load.log"

spinners=()
keeper() {
  trap 'kill "${spinners[@]}" 2>/dev/null; exit 0' TERM INT
  while :; do
    # The runnable count jumps from moment to moment (a test starting a pool, a link ending): its mean
    # over a second is what the spinners make up, and they move halfway there each round, so the
    # load settles instead of swinging.
    local sum=0 k
    for ((k = 0; k < 10; k++)); do
      sum=$((sum + $(awk '/^procs_running/ {print $2}' /proc/stat)))
      sleep 0.1
    done
    # procs_running counts the reader and the spinners as well.
    local others=$(((sum + 5) / 10 - 1 - ${#spinners[@]}))
    ((others < 0)) && others=0
    local want=$((target - others))
    ((want < 0)) && want=0
    want=$(((${#spinners[@]} + want + 1) / 2))
    while ((${#spinners[@]} < want)); do
      bash -c 'while :; do :; done' &
      spinners+=($!)
    done
    while ((${#spinners[@]} > want)); do
      kill "${spinners[-1]}" 2>/dev/null || true
      unset 'spinners[-1]'
    done
    printf '%s %s spinners=%d\n' "$(date +%s)" "$(cut -d' ' -f1-3 /proc/loadavg)" "${#spinners[@]}" >>"$out/load.log"
    sleep 1
  done
}
keeper &
keeper_pid=$!
trap 'kill "$keeper_pid" 2>/dev/null; wait "$keeper_pid" 2>/dev/null || true' EXIT

failed_runs=0
summary="$out/summary.txt"
: >"$summary"
for ((i = 1; i <= runs; i++)); do
  t0=$SECONDS
  status=PASSED
  (cd "$tree" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest -R '^(app|ui)\.' -j 32 --output-on-failure) >"$out/run-$i.log" 2>&1 || status=FAILED
  [[ $status == FAILED ]] && failed_runs=$((failed_runs + 1))
  # The gtest names of what failed, not only the ctest shard that held them.
  names=$(grep -ho '^\[  FAILED  \] [A-Za-z0-9_./]*' "$out/run-$i.log" | awk '{print $4}' | sort -u | tr '\n' ' ' || true)
  [[ $status == FAILED && -z "$names" ]] && names=$(grep -o 'Test #[0-9]*: [^ ]* .*\*\*\*.*' "$out/run-$i.log" | tr '\n' ' ' || true)
  load=$(tail -n 1 "$out/load.log" | cut -d' ' -f2-4)
  printf 'run %2d  %4d s  %s  load %s  %s\n' "$i" $((SECONDS - t0)) "$status" "$load" "$names" | tee -a "$summary"
done
# The one-minute load over the whole run: its least, mean and greatest sample.
awk '{n++; s+=$2; if (n==1||$2<lo) lo=$2; if ($2>hi) hi=$2} END {printf "load (1 min) over the run: min %.1f, mean %.1f, max %.1f over %d samples\n", lo, s/n, hi, n}' \
  "$out/load.log" | tee -a "$summary"
echo "$failed_runs of $runs runs failed (target load $target on $(nproc) cores)" | tee -a "$summary"
((failed_runs == 0))
