#!/usr/bin/env bash
# Fetches the neural-network runtime library the AI selections load at run time (libonnxruntime.so.1)
# into build/ai-runtime/, from the npm package that ships it, without running the package's scripts.
# Idempotent. Point VESKA_AI_DIR at the folder it prints.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dest="$root/build/ai-runtime"
if [[ -f "$dest/libonnxruntime.so.1" ]]; then echo "$dest"; exit 0; fi
command -v npm >/dev/null || { echo "install-ai-runtime: npm is not installed" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm install --no-audit --no-fund --ignore-scripts onnxruntime-node@1.30.0 >&2)
lib="$(find "$work/node_modules/onnxruntime-node" -path '*linux/x64/*' -name 'libonnxruntime.so.1*' | sort | head -n 1)"
if [[ -z "$lib" ]]; then echo "install-ai-runtime: the package holds no linux x64 libonnxruntime.so.1" >&2; exit 1; fi
mkdir -p "$dest"
cp -L "$lib" "$dest/libonnxruntime.so.1"
echo "$dest"
