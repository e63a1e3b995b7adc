#!/usr/bin/env bash
# Installs what is missing, builds VESKA and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release veska
exec "$root/build/release/src/app/veska" "$@"
