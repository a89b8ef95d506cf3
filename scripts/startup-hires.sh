#!/usr/bin/env bash
# Start-up with a high-resolution pack against the shipped one: the game's first menu frame with
# the shipped assets and with the menu screens, the six sky faces and the planet's three maps
# upscaled to 4096x4096 (as tests/e2e/hires_pack_test.sh makes them), in alternating runs on one
# display, both timed by the swap shim from exec to the first swap.
#   scripts/startup-hires.sh [ROUNDS=9]
# Uses DISPLAY when set, else starts its own Xorg dummy server (display BENCH_DISPLAY, 29).
# STARTUP_PIN and BENCH_RUN_DIR as for scripts/startup-floor.sh. Needs ImageMagick's convert.
# Prints the medians and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-9}
build=$(pwd)/${BUILD_DIR:-build}
run=${BENCH_RUN_DIR:-$build/run}
STARTUP_SHIM=$build/bench/libswapshim.so
for f in "$STARTUP_SHIM" "$run/voidrun"; do
  [ -e "$f" ] || { echo "startup-hires: $f missing (cmake --build ${BUILD_DIR:-build} --target voidrun rundir swapshim)" >&2; exit 1; }
done
command -v convert >/dev/null || { echo "startup-hires: convert is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
source scripts/startup-lib.sh
tmp=$(mktemp -d /tmp/voidrun-hires.XXXXXX)
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# The pack: the shipped folders, with the fifteen images replaced.
hires=$tmp/hires
mkdir -p "$hires"
for f in shader sounds models; do ln -s "$run/$f" "$hires/$f"; done
cp -r "$run/textures" "$hires/textures"
for f in mainmenu.jpg menue_1a.jpg menue_1b.jpg menue_1c.jpg menue_destroyed.jpg menue_finished.jpg \
         sky_front.png sky_back.png sky_left.png sky_right.png sky_top.png sky_bottom.png \
         earth-day.jpg earth-night.jpg earth-cloud.jpg; do
  convert "$hires/textures/$f" -resize '4096x4096!' -quality 92 "$hires/textures/$f"
done

if [ -z "${DISPLAY:-}" ]; then
  DISPLAY=$(bash scripts/xserver.sh xorg "${BENCH_DISPLAY:-29}" "$tmp/x.pid")
  export DISPLAY
  xpid=$(cat "$tmp/x.pid")
fi

startup_table "$rounds" "$tmp" "Start-up with a 4096x4096 pack" \
  "game, first menu frame, shipped pack" "$run/voidrun" "$run" \
  "game, first menu frame, 4096 pack" "$run/voidrun" "$hires" "ratio 4096 pack / shipped"
