#!/usr/bin/env bash
# Lists the compiler warnings in a build log (the output of scripts/build.sh) by the file they point
# at, one line per file: count and path relative to the checkout. A warning inside a system header is
# put on the source file that was being compiled. With --check, exits 1 when a warning lies outside the
# folders named in QV_WARNINGS_ALLOWED (a regular expression of path prefixes; empty: none allowed).
# Only the compilers' diagnostics count: ninja's own warnings (such as "premature end of file;
# recovering" after an interrupted build) say nothing about the code, and are printed apart.
# Usage: scripts/warnings.sh [--check] LOG...
set -euo pipefail
check=0
if [[ "${1:-}" == --check ]]; then check=1; shift; fi
ninja=$(grep -h '^ninja: warning: ' "$@" || true)
[[ -n "$ninja" ]] && printf 'not counted (ninja'"'"'s own):\n%s\n' "$ninja"
list=$(awk '
  # ninja names the object before the compiler output of that step
  /^\[[0-9]+\/[0-9]+\] Building / {
    obj = $NF; src = obj
    sub(/\.o$/, "", src)
    # src/CMakeFiles/qv_x.dir/x/f.cpp -> src/x/f.cpp; tests/CMakeFiles/x_tests.dir/x/f.cpp -> tests/x/f.cpp
    if (match(src, /^[a-z]+\/CMakeFiles\/[^\/]+\.dir\//)) {
      top = substr(src, 1, index(src, "/") - 1)
      src = top "/" substr(src, RLENGTH + 1)
    }
    next
  }
  /^ninja: warning: / { next }
  / warning: / {
    file = $0
    sub(/:[0-9]+:[0-9]+: warning: .*/, "", file)
    if (file ~ /^\/usr\//) file = src
    else {
      n = split(file, parts, "/"); file = ""
      # the path from the first src|tests|bench|fuzz|tools folder on
      for (i = 1; i <= n; i++) if (parts[i] ~ /^(src|tests|bench|fuzz|tools)$/) break
      for (j = i; j <= n; j++) file = file (j > i ? "/" : "") parts[j]
      if (file == "") file = $0
    }
    count[file]++
  }
  END { for (f in count) printf "%5d %s\n", count[f], f }
' "$@" | sort -k2)
[[ -n "$list" ]] && echo "$list"
total=$(awk '{s += $1} END {print s + 0}' <<<"$list")
echo "warnings: $total"
if ((check)); then
  allowed=${QV_WARNINGS_ALLOWED:-}
  bad=$(awk '{print $2}' <<<"$list" | { if [[ -n "$allowed" ]]; then grep -Ev "^($allowed)" || true; else cat; fi })
  if [[ -n "$bad" ]]; then
    echo "warnings outside the folders that may still have them:" >&2
    echo "$bad" >&2
    exit 1
  fi
fi
