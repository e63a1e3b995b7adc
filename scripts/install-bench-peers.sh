#!/usr/bin/env bash
# Installs the peer libraries (and the raw library's own tool, dcraw_emu from libraw-bin) that the
# benchmarks compare against, and the batch image editor the PSD open-and-save row runs beside ours.
# Never linked into the product.
set -euo pipefail
pkgs=(libvips-dev libopencv-dev libopencv-contrib-dev libraw-dev libraw-bin libpixman-1-dev libcairo2-dev liblcms2-dev libzip-dev cimg-dev libboost-graph-dev libeigen3-dev libopenblas-dev liblqr-1-0-dev gimp)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
((${#missing[@]} == 0)) && exit 0
SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y --no-install-recommends "${missing[@]}" || { $SUDO apt-get update; $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; }
