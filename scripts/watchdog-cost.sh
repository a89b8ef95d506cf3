#!/usr/bin/env bash
# The frame watchdog's cost in play, and the first frame of play with a hull shader slow only
# inside the camera's range, for this build and (with BEFORE_RUN_DIR) another build's run
# directory, the two alternating on one display so that the machine's load touches them alike.
#   watchdog-cost.sh [ROUNDS]
# Cost: a flight at top speed at 1280x720 with bench/FinishShim.c preloaded, glFinish on and off
# in alternating blocks of 4 frames within the run; printed: the median frame time of each kind
# of block and their ratio, the median ratio of each "on" block to the "off" block after it (with
# the number of such pairs), and how many frames finished the GL work at all.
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

# enter_play: presses Return on the main menu until the first frame of play has ended (within
# 200 s): the first swap that follows finished GL work, which every build does at its programs'
# first draws. Return is pressed again while the menu keeps swapping (keys are not taken while
# the start-up ends), never while a frame is long in coming.
enter_play() {
  local pressed=0 waited=0 last
  while [ "$waited" -lt 2000 ] && ! awk '$3 > 0 { found = 1 } END { exit !found }' "$LOG"; do
    last=$(tail -1 "$LOG" | cut -d' ' -f1)
    if [ "$(( $(now_ns) - last ))" -lt 1000000000 ] && [ "$(( $(now_ns) - pressed ))" -gt 3000000000 ]; then
      key Return
      pressed=$(now_ns)
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

# cost LABEL RUN_DIR: appends "<ms> <on|off> <finishes>" per measured frame to $TMP/cost-LABEL.
cost() {
  start "cost-$1" "$2"
  enter_play
  key Home
  xdotool keydown Up
  local from; from=$(( $(lines "$LOG") + 100 ))
  for _ in $(seq 1 300); do [ "$(lines "$LOG")" -ge "$from" ] && break; sleep 0.1; done
  from=$(lines "$LOG")
  sleep "$MEASURE"
  xdotool keyup Up
  stop
  awk -v from="$from" 'NR > from && prev { printf "%.3f %s %d\n", ($1 - prev) / 1e6, $2, $3 }
                       { prev = $1 }' "$LOG" >> "$TMP/cost-$1"
  # Each block with finishes on against the block with them off that follows it.
  awk -v from="$from" 'NR > from && prev { ms = ($1 - prev) / 1e6
                         if ($2 != mode && mode != "") { if (mode == "off" && on_n && n) print (on / on_n) / (sum / n)
                                                          if (mode == "on") { on = sum; on_n = n } sum = 0; n = 0 }
                         mode = $2; sum += ms; n++ }
                       { prev = $1 }' "$LOG" >> "$TMP/pairs-$1"
}

# first LABEL RUN_DIR: appends the first frame of play (s) to $TMP/first-LABEL, timed from the
# swap before it.
first() {
  start "first-$1" "$2" "$ROOT/tests/e2e/hull_camera_band.frag"
  enter_play
  stop
  awk '$3 > 0 { printf "%.1f\n", ($1 - last) / 1e9; found = 1; exit } { last = $1 }
       END { if (!found) print "none" }' "$LOG" >> "$TMP/first-$1"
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
printf '%-8s %13s %14s %8s %15s %24s %24s\n' build "finish on ms" "finish off ms" "on/off" "block pairs" "frames finishing (on)" "first frame inside (s)"
for run in "${RUNS[@]}"; do
  label=${run%%:*}
  on=$(awk '$2 == "on" { print $1 }' "$TMP/cost-$label" | median)
  off=$(awk '$2 == "off" { print $1 }' "$TMP/cost-$label" | median)
  finishing=$(awk '$2 == "on" { n++; if ($3 > 0) f++; c += $3 } END { printf "%d of %d (%.1f a frame)", f, n, n ? c / n : 0 }' "$TMP/cost-$label")
  pairs=$(median < "$TMP/pairs-$label")
  printf '%-8s %13s %14s %8s %15s %24s %24s\n' "$label" "$on" "$off" \
    "$(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.3f", a / b }')" \
    "$pairs ($(wc -l < "$TMP/pairs-$label"))" "$finishing" \
    "$(tr '\n' ' ' < "$TMP/first-$label")"
done
