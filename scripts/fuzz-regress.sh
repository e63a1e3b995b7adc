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
cmake --build "$dir" --target "${targets[@]}"
logs=$(mktemp -d)
status=0
count=0
shopt -s nullglob
for corpus in "$root"/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  bin="$dir/fuzz/fuzz_$name"
  if [[ ! -x "$bin" ]]; then
    echo "fuzz-regress: corpus $name has no fuzz target fuzz_$name" >&2
    status=1
    continue
  fi
  files=("$corpus"*)
  ((${#files[@]})) || continue
  # The codec targets replay with the product's own decode limits (QV_FUZZ_REAL_LIMITS) under a memory
  # cap a little above the largest canvas a real file may take: a few header bytes that make a decoder
  # reserve gigabytes fail here, where the small fuzzing limits would hide them.
  env=() limits=(-rss_limit_mb=4096)
  if [[ $name == codecs_* ]]; then
    env=(QV_FUZZ_REAL_LIMITS=1) limits=(-rss_limit_mb=2560 -malloc_limit_mb=2560)
  fi
  if ! env "${env[@]}" timeout 600 "$bin" -timeout=60 "${limits[@]}" "${files[@]}" >"$logs/$name.log" 2>&1; then
    echo "fuzz-regress: $name FAILED on its corpus" >&2
    tail -30 "$logs/$name.log" >&2
    status=1
  fi
  if [[ -n "${FUZZ_SECONDS:-}" ]]; then
    work=$(mktemp -d)
    dict=()
    [[ -f "$root/fuzz/$name.dict" ]] && dict=(-dict="$root/fuzz/$name.dict")
    env "${env[@]}" "$bin" -max_total_time="$FUZZ_SECONDS" "${limits[@]}" "${dict[@]}" "$work" "$corpus" >"$logs/$name.run.log" 2>&1 ||
      { echo "fuzz: $name crashed (log: $logs/$name.run.log)" >&2; status=1; }
    rm -rf "$work"
  fi
  count=$((count + 1))
done
echo "fuzz-regress: replayed $count corpora"
((status == 0)) && rm -rf "$logs"
exit $status
