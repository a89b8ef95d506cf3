#!/usr/bin/env bash
# Start-up against its floor: the game's first menu frame against the first frame of a bare
# freeglut program (bench/BareStart.c: window, the same game mode, one cleared frame, swap), in
# alternating runs on one display, both timed by the swap shim from exec to the first swap.
#   scripts/startup-floor.sh [ROUNDS=9]
# Uses DISPLAY when set, else starts its own Xorg dummy server (display BENCH_DISPLAY, 29).
# STARTUP_PIN=0,1 runs both programs on those CPUs only (taskset). BENCH_RUN_DIR: another build's
# run directory to measure instead of this one's. Prints the medians and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-9}
build=$(pwd)/${BUILD_DIR:-build}
run=${BENCH_RUN_DIR:-$build/run}
bare=$build/bench/barestart
STARTUP_SHIM=$build/bench/libswapshim.so
source scripts/startup-lib.sh
startup_begin startup-floor "$bare" "$STARTUP_SHIM" "$run/voidrun"

startup_table "$rounds" "$tmp" "Start-up against its floor" \
  "bare freeglut program, first frame" "$bare" "$run" "game, first menu frame" "$run/voidrun" "$run" "ratio game / bare"
