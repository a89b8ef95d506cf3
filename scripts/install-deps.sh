#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing the game need; skips what is there.
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config
  freeglut3-dev libglew-dev libglu1-mesa-dev libdevil-dev libassimp-dev libsdl2-mixer-dev libmpg123-dev libmp3lame-dev
  libgtest-dev libbenchmark-dev
  xserver-xorg-core xserver-xorg-video-dummy xvfb xdotool imagemagick libgl1-mesa-dri x11-utils x11-xserver-utils sox
  python3 perl zlib1g-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
