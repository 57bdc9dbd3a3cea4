#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
# Usage: tools/install-deps.sh [run|test]
set -euo pipefail
mode=${1:-run}
# libcurl4 is loaded at run time for downloads (never linked); wget is the fallback.
pkgs=(build-essential cmake pkg-config zlib1g-dev libsdl2-dev liblodepng-dev libgif-dev
      liblz4-dev libzip-dev libgtest-dev libgmock-dev libbenchmark-dev libcurl4 wget)
if [ "$mode" = test ]; then
  # Xvfb and the X tools for the window tests (xdotool types their keys), clang for the fuzz targets,
  # lua5.2 as a test oracle, luajit (its interpreter is what the engine benchmark measures against), sox
  # (statistics of rendered sound) and openmpt123 (an independent reader of our module files).
  pkgs+=(xvfb xauth x11-apps x11-utils xdotool libx11-dev imagemagick clang libclang-rt-14-dev lua5.2 luajit python3 wget curl unzip
         sox openmpt123)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
