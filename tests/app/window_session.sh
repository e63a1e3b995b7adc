#!/bin/sh
# The editor with its window on SDL's offscreen driver: it starts, confirms its GPU start (the marker
# goes once frames are drawn), and a stop signal closes it with status 0, its toolkit layout kept in the
# configuration folder.
set -u
veska=$1
# The sanitizer build's exit through the leak check (the GL driver's own allocations excused by name) is
# the subject of window_exit_leaks.py; this run, ended by a signal, is not leak-checked.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
SDL_VIDEODRIVER=offscreen QUORVANE_CONFIG_DIR="$dir" "$veska" 2>"$dir/err" &
pid=$!
wait_for() {  # a condition, up to ten seconds
  i=0
  while ! eval "$1"; do
    i=$((i + 1))
    [ $i -gt 100 ] && { echo "timed out waiting for: $1"; kill "$pid"; cat "$dir/err"; exit 1; }
    sleep 0.1
  done
}
# The marker exists from before the window is made until the third frame; the window stays open.
wait_for '[ -f "$dir/gpu-starting.json" ]'
wait_for '[ ! -f "$dir/gpu-starting.json" ]'
kill -0 "$pid" || { echo "the window closed by itself"; exit 1; }
kill -TERM "$pid"
wait "$pid"
status=$?
[ $status -eq 0 ] || { echo "exit status $status"; cat "$dir/err"; exit 1; }
[ ! -e "$dir/gpu-starting.json" ] || { echo "the marker was left behind"; exit 1; }
[ -f "$dir/imgui.ini" ] || { echo "no toolkit layout was kept"; exit 1; }
exit 0
