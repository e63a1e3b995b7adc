#!/usr/bin/env bash
# Fetches the line-icon set (npm package lucide-static, ISC licence) into build/lucide-static/, without
# running the package's scripts; the build compiles the icons it names into the program. Idempotent.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
version=1.87.0
dest="$root/build/lucide-static"
if [[ -f "$dest/icons/square.svg" && "$(cat "$dest/VERSION" 2>/dev/null)" == "$version" ]]; then echo "$dest"; exit 0; fi
command -v npm >/dev/null || { echo "install-icons: npm is not installed" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm install --no-audit --no-fund --ignore-scripts "lucide-static@$version" >&2)
pkg="$work/node_modules/lucide-static"
[[ -f "$pkg/icons/square.svg" ]] || { echo "install-icons: the package holds no icons/square.svg" >&2; exit 1; }
rm -rf "$dest"
mkdir -p "$dest"
cp -r "$pkg/icons" "$dest/icons"
cp "$pkg/LICENSE" "$dest/LICENSE"
echo "$version" > "$dest/VERSION"
echo "$dest"
