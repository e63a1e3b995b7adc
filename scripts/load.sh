#!/usr/bin/env bash
# Keeps the machine busy for the load-proof runs of the tests: starts N processes that spin on a core
# each, for at most SECONDS, and stops them all when the time is up, on Ctrl-C or when this script is
# stopped. The default is three per core for ten minutes: a test that passes beside it does not depend
# on how fast the machine is.
# Usage: scripts/load.sh [N] [SECONDS]    e.g. scripts/load.sh 48 600 & (cd build/release && ctest -j 32)
set -euo pipefail
count=${1:-$(($(nproc) * 3))}
seconds=${2:-600}
[[ "$count" =~ ^[0-9]+$ && "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: scripts/load.sh [N] [SECONDS]" >&2; exit 2; }
pids=()
stop() {
  ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < count; i++)); do
  # `timeout` ends each spinner by itself should this script be killed outright.
  timeout "$seconds" bash -c 'while :; do :; done' &
  pids+=($!)
done
echo "load: $count spinning processes for up to $seconds s (pids ${pids[0]}..${pids[-1]})" >&2
wait
