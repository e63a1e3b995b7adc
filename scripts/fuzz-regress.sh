#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan/UBSan (build/clang), all in one program
# (fuzz_driver, started as fuzz_<name> for each target), and replays each target's seed corpus (fuzz/corpus/<name>/), so every input that once crashed stays fixed. Fails when clang is
# missing or a corpus has no target: a passing run has replayed every corpus.
# Usage: scripts/fuzz-regress.sh    With FUZZ_SECONDS=N each target also fuzzes for N seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v clang++-14 >/dev/null; then
  echo "fuzz-regress: clang++-14 is not installed (scripts/install-deps.sh --tests installs it)" >&2
  exit 1
fi
dir="$root/build/clang"
"$root/scripts/build.sh" clang --configure
# Every target lives in one program, fuzz_driver; build/clang/fuzz/fuzz_<name> are links to it, and
# targets.txt (written when the tree is configured) names them.
if ! cmake --build "$dir" --target fuzz_driver; then
  echo "fuzz-regress: the fuzz driver did not build" >&2
  exit 1
fi
mapfile -t targets < <(sed -n 's/^\([A-Za-z0-9_]\+\)$/fuzz_\1/p' "$dir/fuzz/targets.txt" | sort -u)
if ((${#targets[@]} == 0)); then
  echo "fuzz-regress: no fuzz targets configured" >&2
  exit 1
fi
echo "fuzz-regress: build/clang holds $(du -sh "$dir" | cut -f1) with the driver linked;" \
  "$(df -Ph "$dir" | awk 'NR == 2 {print $4}') left on the disk" >&2
logs=$(mktemp -d)
status=0
shopt -s nullglob

# replay NAME: replays one corpus (and fuzzes it for FUZZ_SECONDS when set); its messages go to
# $logs/NAME.out, its status is its exit code.
replay() {
  local name=$1 corpus="$root/fuzz/corpus/$1/" bin="$dir/fuzz/fuzz_$1" rc=0
  local files=("$corpus"*)
  ((${#files[@]})) || return 0
  # The codec targets replay with the product's own decode limits (QV_FUZZ_REAL_LIMITS) under a memory
  # cap a little above the largest canvas a real file may take: a few header bytes that make a decoder
  # reserve gigabytes fail here, where the small fuzzing limits would hide them.
  local env=() limits=(-rss_limit_mb=4096)
  if [[ $name == codecs_* ]]; then
    env=(QV_FUZZ_REAL_LIMITS=1) limits=(-rss_limit_mb=2560 -malloc_limit_mb=2560)
  fi
  if ! env "${env[@]}" timeout 600 "$bin" -timeout=60 "${limits[@]}" "${files[@]}" >"$logs/$name.log" 2>&1; then
    echo "fuzz-regress: $name FAILED on its corpus"
    tail -30 "$logs/$name.log"
    rc=1
  fi
  if [[ -n "${FUZZ_SECONDS:-}" ]]; then
    local work dict=()
    work=$(mktemp -d)
    [[ -f "$root/fuzz/$name.dict" ]] && dict=(-dict="$root/fuzz/$name.dict")
    env "${env[@]}" "$bin" -max_total_time="$FUZZ_SECONDS" "${limits[@]}" "${dict[@]}" "$work" "$corpus" >"$logs/$name.run.log" 2>&1 ||
      { echo "fuzz: $name crashed (log: $logs/$name.run.log)"; rc=1; }
    rm -rf "$work"
  fi
  return $rc
}

# The corpora replay side by side, one process each: one after another they took minutes, nearly all
# of it one core busy. Each may use up to its memory cap, so the count running at once also stays
# within the machine's memory at about 3 GB apiece.
mem_gb=$(awk '/MemAvailable/ {print int($2 / 1048576)}' /proc/meminfo)
parallel=$(nproc)
((mem_gb / 3 < parallel)) && parallel=$((mem_gb / 3))
((parallel < 1)) && parallel=1
# Every corpus needs its target.
declare -A configured=()
for target in "${targets[@]}"; do configured[$target]=1; done
for corpus in "$root"/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  if [[ -z "${configured[fuzz_$name]:-}" ]]; then
    echo "fuzz-regress: corpus $name has no fuzz target fuzz_$name" >&2
    status=1
  fi
done
declare -A pids=()
count=0
collect() {  # collect PID: the replay of that process has ended; print what it said and take its status
  local name=${pids[$1]}
  [[ $(cat "$logs/$name.rc" 2>/dev/null) == 0 ]] || status=1
  [[ -s $logs/$name.out ]] && cat "$logs/$name.out" >&2
  unset "pids[$1]"
  count=$((count + 1))
}
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  [[ -x "$dir/fuzz/$target" && -d "$root/fuzz/corpus/$name" ]] || continue
  while ((${#pids[@]} >= parallel)); do
    wait -n -p ended "${!pids[@]}" || true
    collect "$ended"
  done
  # The status goes through a file: `wait -n` may reap a process before the loop asks for it by id.
  (
    set +e
    replay "$name" >"$logs/$name.out" 2>&1
    echo $? >"$logs/$name.rc"
  ) &
  pids[$!]=$name
done
for pid in "${!pids[@]}"; do
  wait "$pid" || true
  collect "$pid"
done
# The driver and the targets' objects go once replayed: they are the largest part of the clang tree, and
# this script links them again in a minute when they are wanted. QV_KEEP_CLANG_PROGRAMS=1 keeps them,
# for running a target by hand.
if [[ "${QV_KEEP_CLANG_PROGRAMS:-0}" != 1 ]]; then
  rm -f "$dir/fuzz/fuzz_driver" "${targets[@]/#/$dir/fuzz/}"
  rm -rf "$dir"/fuzz/CMakeFiles/fuzz_*.dir
fi
echo "fuzz-regress: replayed $count corpora"
((status == 0)) && rm -rf "$logs"
exit $status
