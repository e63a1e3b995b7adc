#!/usr/bin/env bash
# Installs what VESKA needs to build, run and test on Debian 12. Idempotent: only missing
# packages are installed, and the package lists are refreshed once, only when needed.
# Usage: scripts/install-deps.sh [--tests]   (--tests adds the test frameworks, oracles and tools)
set -euo pipefail

build_pkgs=(
  build-essential cmake ninja-build ccache mold pkg-config
  libtbb-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libzstd-dev zlib1g-dev libdeflate-dev librust-blake3-dev libicu-dev
  libpng-dev libspng-dev libturbojpeg0-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libgif-dev
  libopenexr-dev libqoi-dev libstb-dev
  wabt
  libsdl2-dev libimgui-dev libepoxy-dev libfreetype-dev libfontconfig-dev libegl-mesa0 libgl1-mesa-dri
  fonts-inter fonts-jetbrains-mono fonts-noto-cjk libharfbuzz-bin libharfbuzz-dev scowl
  cups-client
)
# npm fetches the icon set; a machine whose node already brings its own npm (node's own packages
# conflict with Debian's npm) keeps it.
command -v npm >/dev/null || build_pkgs+=(npm)
# GoogleTest and Google Benchmark, the oracles the tests compare against, and the clang that builds the
# fuzz targets: only the tests need them, so the program configures and builds without them.
test_pkgs=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  liblcms2-dev liblcms2-utils b3sum zstd unzip zip
  icc-profiles-free colord-data libgs-common
  imagemagick libmagickcore-6.q16-6-extra pngcheck libtiff-tools openexr
  python3-psd-tools qpdf poppler-utils python3-fonttools cups-daemon
  xvfb xdotool
)

want=("${build_pkgs[@]}")
if [[ "${1:-}" == "--tests" ]]; then want+=("${test_pkgs[@]}"); fi
# The line icons (scripts/install-icons.sh) and, for the tests, the AI runtime library
# (scripts/install-ai-runtime.sh) come from npm, once the packages are in. Without the AI runtime the
# AI tests that need it are skipped; without the icons the program draws squares.
after='bash "$(dirname "$0")/install-icons.sh" >/dev/null || echo "install-deps: no icon set" >&2'
if [[ "${1:-}" == "--tests" ]]; then
  after+=$'\n''bash "$(dirname "$0")/install-ai-runtime.sh" >/dev/null || echo "install-deps: no AI runtime" >&2'
fi
trap "$after" EXIT

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then exit 0; fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
