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
for f in "$bare" "$STARTUP_SHIM" "$run/voidrun"; do
  [ -e "$f" ] || { echo "startup-floor: $f missing (cmake --build ${BUILD_DIR:-build} --target voidrun rundir barestart swapshim)" >&2; exit 1; }
done
source scripts/startup-lib.sh
tmp=$(mktemp -d /tmp/voidrun-floor.XXXXXX)
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  DISPLAY=$(bash scripts/xserver.sh xorg "${BENCH_DISPLAY:-29}" "$tmp/x.pid")
  export DISPLAY
  xpid=$(cat "$tmp/x.pid")
fi

startup_table "$rounds" "$tmp" "Start-up against its floor" \
  "bare freeglut program, first frame" "$bare" "$run" "game, first menu frame" "$run/voidrun" "$run" "ratio game / bare"
