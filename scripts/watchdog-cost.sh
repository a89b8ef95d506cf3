#!/usr/bin/env bash
# The frame watchdog's cost in play, and the first frame of play with a hull shader slow only
# inside the camera's range, for this build and (with BEFORE_RUN_DIR) another build's run
# directory, the two alternating on one display so that the machine's load touches them alike.
#   watchdog-cost.sh [ROUNDS]
# Cost: a flight at top speed at 1280x720 with bench/FinishShim.c preloaded, glFinish on and off
# in alternating blocks of 4 frames within the run; printed: the median frame time of each kind
# of block, their ratio, and how many frames finished the GL work at all.
# First frame: the hull of tests/e2e/hull_camera_band.frag (slow while abs(CameraPos.x) < 39000,
# always in play, not at the range's ends); printed: the longest frame after Return is pressed
# on the main menu (the first frame of play; "none" when no frame came within 150 s).
# Settings: BUILD_DIR (build), BENCH_DISPLAY (29), BEFORE_RUN_DIR, WATCH_SECONDS (8 s measured).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build}
ROUNDS=${1:-2}
MEASURE=${WATCH_SECONDS:-8}
SHIM=$ROOT/$BUILD_DIR/bench/libfinishshim.so
[ -f "$SHIM" ] || { echo "watchdog-cost: build the finishshim target first" >&2; exit 1; }
RUNS=("after:$ROOT/$BUILD_DIR/run")
[ -n "${BEFORE_RUN_DIR:-}" ] && RUNS=("before:$BEFORE_RUN_DIR" "${RUNS[@]}")
TMP=$(mktemp -d /tmp/voidrun-watchdog.XXXXXX)
XPID=$TMP/x.pid
GPID=""
cleanup() {
  [ -n "$GPID" ] && kill -9 "$GPID" 2>/dev/null
  [ -f "$XPID" ] && kill "$(cat "$XPID")" 2>/dev/null
  rm -rf "$TMP"
}
trap cleanup EXIT
export DISPLAY LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
DISPLAY=$(bash scripts/xserver.sh xorg "${BENCH_DISPLAY:-29}" "$XPID")

key() { xdotool key --delay 100 "$@"; sleep 0.3; }
lines() { if [ -f "$1" ]; then wc -l < "$1"; else echo 0; fi; }
now_ns() { date +%s%N; }

# start NAME RUN_DIR [hull-fragment-file]: the game in a fresh directory, waited for until it swaps.
start() {
  local dir=$TMP/game-$1
  rm -rf "$dir"; mkdir -p "$dir"
  for f in voidrun textures sounds models; do ln -sfn "$2/$f" "$dir/$f"; done
  cp -r "$2/shader" "$dir/shader"
  [ -n "${3:-}" ] && cp "$3" "$dir/shader/enterpriseShader.frag"
  echo '1280x720:24@60' > "$dir/settings.ini"
  LOG=$dir/swaps.log
  (cd "$dir" && VOIDRUN_FINISH_LOG="$LOG" LD_PRELOAD="$SHIM" exec ./voidrun >"$dir/out.log" 2>&1) &
  GPID=$!
  for _ in $(seq 1 600); do [ "$(lines "$LOG")" -gt 0 ] && break; sleep 0.1; done
  sleep 1
}

stop() {
  kill -9 "$GPID" 2>/dev/null || true
  wait "$GPID" 2>/dev/null || true
  GPID=""
}

# cost LABEL RUN_DIR: appends "<ms> <on|off> <finishes>" per measured frame to $TMP/cost-LABEL.
cost() {
  start "cost-$1" "$2"
  key Return Home
  xdotool keydown Up
  local from; from=$(( $(lines "$LOG") + 100 ))
  for _ in $(seq 1 300); do [ "$(lines "$LOG")" -ge "$from" ] && break; sleep 0.1; done
  from=$(lines "$LOG")
  sleep "$MEASURE"
  xdotool keyup Up
  stop
  awk -v from="$from" 'NR > from && prev { printf "%.3f %s %d\n", ($1 - prev) / 1e6, $2, $3 }
                       { prev = $1 }' "$LOG" >> "$TMP/cost-$1"
}

# first LABEL RUN_DIR: appends the longest frame (s) after Return to $TMP/first-LABEL.
first() {
  start "first-$1" "$2" "$ROOT/tests/e2e/hull_camera_band.frag"
  local pressed; pressed=$(now_ns)
  key Return
  # Done once 20 frames of play have followed, or after 150 s.
  for _ in $(seq 1 1500); do
    [ "$(awk -v p="$pressed" '$1 > p' "$LOG" | wc -l)" -ge 20 ] && break
    sleep 0.1
  done
  stop
  awk -v p="$pressed" '$1 > p { gap = ($1 - (last < p ? p : last)) / 1e9; if (gap > worst) worst = gap }
                       { last = $1 }
                       END { if (worst > 0) printf "%.1f\n", worst; else print "none" }' "$LOG" >> "$TMP/first-$1"
}

for round in $(seq 1 "$ROUNDS"); do
  for run in "${RUNS[@]}"; do
    echo "Round $round: ${run%%:*} ..." >&2
    cost "${run%%:*}" "${run#*:}"
    first "${run%%:*}" "${run#*:}"
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "Frame watchdog cost ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load $(cut -d' ' -f1 /proc/loadavg); ${ROUNDS} x ${MEASURE} s at top speed, 1280x720)"
printf '%-8s %14s %14s %8s %22s %24s\n' build "finish on ms" "finish off ms" "on/off" "frames finishing (on)" "first frame inside (s)"
for run in "${RUNS[@]}"; do
  label=${run%%:*}
  on=$(awk '$2 == "on" { print $1 }' "$TMP/cost-$label" | median)
  off=$(awk '$2 == "off" { print $1 }' "$TMP/cost-$label" | median)
  finishing=$(awk '$2 == "on" { n++; if ($3 > 0) f++; c += $3 } END { printf "%d of %d (%.1f a frame)", f, n, n ? c / n : 0 }' "$TMP/cost-$label")
  printf '%-8s %14s %14s %8s %22s %24s\n' "$label" "$on" "$off" \
    "$(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.3f", a / b }')" "$finishing" \
    "$(tr '\n' ' ' < "$TMP/first-$label")"
done
