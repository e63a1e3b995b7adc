#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan/UBSan and replays each one's seed corpus
# (fuzz/corpus/<name>/), so every input that once crashed stays fixed. Usage: scripts/fuzz-regress.sh
# With FUZZ_SECONDS=N each target also fuzzes for N seconds from its corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v clang++-14 >/dev/null; then
  echo "fuzz-regress: clang++-14 not installed, skipped" >&2
  exit 0
fi
dir="$root/build/fuzz"
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$dir" -G Ninja -DQV_FUZZ=ON -DQV_SANITIZE=ON \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the fuzz targets and what they link: the rest of the tree is covered by the gcc builds.
mapfile -t targets < <(ninja -C "$dir" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
((${#targets[@]})) && cmake --build "$dir" --target "${targets[@]}"
shopt -s nullglob
status=0
count=0
for bin in "$dir"/fuzz/fuzz_*; do
  name=$(basename "$bin"); name=${name#fuzz_}
  corpus="$root/fuzz/corpus/$name"
  [[ -d "$corpus" ]] || continue
  files=("$corpus"/*)
  ((${#files[@]})) || continue
  if ! timeout 600 "$bin" -timeout=60 -rss_limit_mb=4096 "${files[@]}" >/tmp/fuzz-regress-$name.log 2>&1; then
    echo "fuzz-regress: $name FAILED on its corpus" >&2
    tail -30 /tmp/fuzz-regress-$name.log >&2
    status=1
  fi
  if [[ -n "${FUZZ_SECONDS:-}" ]]; then
    work=$(mktemp -d)
    "$bin" -max_total_time="$FUZZ_SECONDS" "$work" "$corpus" >/tmp/fuzz-run-$name.log 2>&1 || { echo "fuzz: $name crashed" >&2; status=1; }
    rm -rf "$work"
  fi
  count=$((count + 1))
done
echo "fuzz-regress: replayed $count corpora"
exit $status
