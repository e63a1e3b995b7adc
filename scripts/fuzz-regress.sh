#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan/UBSan (build/clang) and replays each one's seed
# corpus (fuzz/corpus/<name>/), so every input that once crashed stays fixed. Fails when clang is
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
mapfile -t targets < <(ninja -C "$dir" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
if ((${#targets[@]} == 0)); then
  echo "fuzz-regress: no fuzz targets configured" >&2
  exit 1
fi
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
# The targets link a group at a time (ninja links a group side by side), and each group's corpora replay
# before the next group links. Each target links most of the sanitized libraries at -O0, some 250 MB,
# so all of them at once took some 35 GB; with QV_PRUNE_BUILDS=1 (the CI's clean clones) a group's
# programs go once its corpora have replayed, and the tree never holds more than one group of them.
group=${QV_FUZZ_GROUP:-16}
for ((first = 0; first < ${#targets[@]}; first += group)); do
  batch=("${targets[@]:first:group}")
  if ! cmake --build "$dir" --target "${batch[@]}"; then
    echo "fuzz-regress: the targets ${batch[*]} did not build" >&2
    exit 1
  fi
  # With the first group linked the tree is near its largest: say how large, and what the disk has left.
  ((first)) || echo "fuzz-regress: build/clang holds $(du -sh "$dir" | cut -f1) with a group linked;" \
    "$(df -Ph "$dir" | awk 'NR == 2 {print $4}') left on the disk" >&2
  for target in "${batch[@]}"; do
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
  if [[ "${QV_PRUNE_BUILDS:-0}" == 1 ]]; then
    for target in "${batch[@]}"; do rm -f "$dir/fuzz/$target"; done
  fi
done
echo "fuzz-regress: replayed $count corpora"
((status == 0)) && rm -rf "$logs"
exit $status
