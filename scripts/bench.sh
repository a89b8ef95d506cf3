#!/usr/bin/env bash
# Benchmarks of the game: builds what it needs, starts its own virtual X server (Xorg with the
# dummy driver), plays the real game on the software renderer and prints one table:
#   frame rate (median and 1 % low) in play at 1280x720 and 800x600, effects as shipped and with
#   the environment map (F10) and the radial blur (F11) off; start-up time to the first menu
#   frame; peak resident memory (VmHWM); CPU time of World::Update with 10, 50 and 200 asteroids.
# Frame times come from an LD_PRELOAD shim (bench/SwapShim.c) that logs every buffer swap; keys
# are sent with xdotool. Settings: BUILD_DIR (build), BENCH_DISPLAY (29), BENCH_SECONDS (6),
# BENCH_WARMUP (4), BENCH_KEEP=1 keeps the logs.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build}
DISPLAY_NUM=${BENCH_DISPLAY:-29}
MEASURE=${BENCH_SECONDS:-6}
WARMUP=${BENCH_WARMUP:-4}

for tool in xdotool Xorg cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done

echo "Building (${BUILD_DIR}) ..." >&2
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ${CMAKE_EXTRA:-} >/dev/null
targets=(voidrun rundir swapshim)
cmake --build "$BUILD_DIR" --target help | grep -q '\.\.\. assets$' && targets+=(assets)
cmake --build "$BUILD_DIR" --target help | grep -q '\.\.\. voidrun_bench$' && targets+=(voidrun_bench)
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${targets[@]}" >/dev/null
RUN_DIR=$ROOT/$BUILD_DIR/run
SHIM=$ROOT/$BUILD_DIR/bench/libswapshim.so
BENCH_BIN=$ROOT/$BUILD_DIR/bench/voidrun_bench
[ -f "$SHIM" ] || { echo "bench: $SHIM was not built" >&2; exit 1; }

TMP=$(mktemp -d /tmp/voidrun-bench.XXXXXX)
XPID=""
GPID=""
cleanup() {
  [ -n "$GPID" ] && kill -9 "$GPID" 2>/dev/null || true
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ -z "${BENCH_KEEP:-}" ]; then rm -rf "$TMP"; else echo "logs kept in $TMP" >&2; fi
}
trap cleanup EXIT

DISPLAY=$(bash scripts/xserver.sh xorg "$DISPLAY_NUM" "$TMP/x.pid")
export DISPLAY
XPID=$(cat "$TMP/x.pid")
export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

key() { xdotool key --delay 100 "$@"; sleep 0.3; }

# lines FILE: number of frame timestamps logged so far.
lines() { if [ -f "$1" ]; then grep -c '^[0-9]' "$1" || true; else echo 0; fi; }

# frame_stats LOG FROM TO: "median_fps low1_fps frames" over the swaps FROM+1 .. TO.
frame_stats() {
  grep '^[0-9]' "$1" | sed -n "$(($2 + 1)),$3p" |
    awk 'NR > 1 { print ($1 - prev) / 1e6 } { prev = $1 }' | sort -n |
    awk '{ t[NR] = $1 } END {
      if (NR == 0) { print "- - 0"; exit }
      med = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      i = int(0.99 * NR + 0.999); if (i < 1) i = 1; if (i > NR) i = NR
      printf "%.1f %.1f %d\n", 1000 / med, 1000 / t[i], NR }'
}

# play MODE EFFECTS: one run of the game; prints "median_fps low1_fps frames first_frame_ms hwm_kb".
# EFFECTS: shipped, or off (F10 and F11 pressed on the main menu).
play() {
  local mode=$1 effects=$2 dir="$TMP/game-$1-$2" log i from to hwm first stats
  mkdir -p "$dir"
  for f in voidrun shader textures sounds models; do ln -sfn "$RUN_DIR/$f" "$dir/$f"; done
  printf '%s:24@60\n' "$mode" > "$dir/settings.ini"
  log="$dir/swaps.log"
  (cd "$dir" && VOIDRUN_SWAP_LOG="$log" VOIDRUN_LAUNCH_US=$EPOCHREALTIME LD_PRELOAD="$SHIM" \
     exec ./voidrun >"$dir/out.log" 2>&1) &
  GPID=$!
  for i in $(seq 1 300); do
    [ "$(lines "$log")" -gt 0 ] && break
    kill -0 "$GPID" 2>/dev/null || { echo "bench: the game ended at start ($dir/out.log)" >&2; return 1; }
    sleep 0.1
  done
  sleep 1
  if [ "$effects" = off ]; then key F10 F11; fi
  key Return        # play
  key Home          # invulnerable: the flight is not cut short by the asteroids
  xdotool keydown Up
  sleep "$WARMUP"
  from=$(lines "$log")
  sleep "$MEASURE"
  to=$(lines "$log")
  xdotool keyup Up
  hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$GPID/status")
  key Escape Down Down Return   # pause menu, exit
  for i in $(seq 1 50); do kill -0 "$GPID" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$GPID" 2>/dev/null || true
  wait "$GPID" 2>/dev/null || true
  GPID=""
  first=$(awk '/^first_frame_ms/ { print $2 }' "$log")
  stats=$(frame_stats "$log" "$from" "$to")
  echo "$stats ${first:--} ${hwm:--}"
}

declare -A R
for mode in 1280x720 800x600; do
  for effects in shipped off; do
    echo "Playing at $mode, effects $effects ..." >&2
    R[$mode-$effects]=$(play "$mode" "$effects")
  done
done

WU=""
if [ -x "$BENCH_BIN" ]; then
  echo "World::Update benchmark ..." >&2
  WU=$("$BENCH_BIN" --benchmark_format=csv --benchmark_min_time=${BENCH_MIN_TIME:-0.5} 2>/dev/null |
       awk -F, '/^"BM_WorldUpdate\// { split($1, a, "/"); gsub(/"/, "", a[2]); printf "%s %.1f\n", a[2], $4 }')
fi

f() { echo "${R[$1]}" | awk -v n="$2" '{ print $n }'; }
echo
echo "voidrun benchmarks ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, software renderer llvmpipe)"
printf '%-58s %12s %12s\n' "Frame rate in play (Up held, after ${WARMUP} s, over ${MEASURE} s)" "median fps" "1 % low fps"
for mode in 1280x720 800x600; do
  printf '  %-56s %12s %12s\n' "$mode, effects as shipped" "$(f $mode-shipped 1)" "$(f $mode-shipped 2)"
  printf '  %-56s %12s %12s\n' "$mode, env map (F10) + radial blur (F11) off" "$(f $mode-off 1)" "$(f $mode-off 2)"
done
echo "  (the portal view is drawn in every frame of play: no key switches it off)"
printf '%-58s %12s\n' "Start-up to the first menu frame" "ms"
for mode in 1280x720 800x600; do
  printf '  %-56s %12s\n' "$mode" "$(f $mode-shipped 4)"
done
printf '%-58s %12s\n' "Peak resident memory (VmHWM, in play)" "MiB"
for mode in 1280x720 800x600; do
  a=$(f $mode-shipped 5); b=$(f $mode-off 5)
  printf '  %-56s %12s\n' "$mode" "$(awk -v a="$a" -v b="$b" 'BEGIN { m = (a + 0 > b + 0) ? a : b; printf "%.1f", m / 1024 }')"
done
printf '%-58s %12s\n' "World::Update CPU time (Google Benchmark)" "us / frame"
if [ -n "$WU" ]; then
  echo "$WU" | while read -r n t; do printf '  %-56s %12s\n' "$n asteroids" "$t"; done
else
  echo "  (voidrun_bench not built: libbenchmark-dev missing)"
fi
