#!/usr/bin/env bash
# Start-up with a high-resolution pack against the shipped one: the game's first menu frame with
# the shipped assets and with the pack of tests/e2e/hires_pack_test.sh (scripts/hires-pack.sh:
# the menu screens, sky faces and planet maps at 4096x4096), in alternating runs on one display,
# both timed by the swap shim from exec to the first swap.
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
command -v convert >/dev/null || { echo "startup-hires: convert is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
source scripts/startup-lib.sh
startup_begin startup-hires "$STARTUP_SHIM" "$run/voidrun"

# The pack: the shipped folders, with the fifteen images replaced.
hires=$tmp/hires
mkdir -p "$hires"
for f in shader sounds models; do ln -s "$run/$f" "$hires/$f"; done
cp -r "$run/textures" "$hires/textures"
bash scripts/hires-pack.sh "$hires/textures"

startup_table "$rounds" "$tmp" "Start-up with a 4096x4096 pack" \
  "game, first menu frame, shipped pack" "$run/voidrun" "$run" \
  "game, first menu frame, 4096 pack" "$run/voidrun" "$hires" "ratio 4096 pack / shipped"
