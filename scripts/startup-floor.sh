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

for _ in $(seq 1 "$rounds"); do
  echo "bare $(startup_once "$bare" "$run" "$tmp")" >> "$tmp/times"
  echo "game $(startup_once "$run/voidrun" "$run" "$tmp")" >> "$tmp/times"
done
b=$(startup_median "$tmp/times" bare)
g=$(startup_median "$tmp/times" game)
ratio=$(awk -v g="$g" -v b="$b" 'BEGIN { if (b > 0 && g > 0) printf "%.2f", g / b; else print "-" }')
cpus=$(nproc); [ -n "${STARTUP_PIN:-}" ] && cpus="CPUs ${STARTUP_PIN}"
echo "Start-up against its floor (${rounds} alternating runs, ${cpus}; medians in ms)"
printf '  %-56s %12s\n' "bare freeglut program, first frame" "$b" "game, first menu frame" "$g" \
  "ratio game / bare" "$ratio"
