#!/usr/bin/env bash
# Benchmarks of the game: builds what it needs, starts its own virtual X server (Xorg with the
# dummy driver), plays the real game on the software renderer and prints one table:
#   frame rate (median and 1 % low) in play at 1280x720 and 800x600, effects as shipped and with
#   the environment map (F10) and the radial blur (F11) off; the fill floor of the same frames
#   (their pixel count drawn as plain full-window textured quads) and frame time / floor;
#   start-up time to the first menu frame; peak resident memory (VmHWM); CPU time of
#   World::Update with 10, 50 and 200 asteroids.
# Frame times come from an LD_PRELOAD shim (bench/SwapShim.c) that logs every buffer swap; keys
# are sent with xdotool. Settings: BUILD_DIR (build), BENCH_DISPLAY (29), BENCH_SECONDS (6 s
# measured per run), BENCH_WARMUP (25: at most so many seconds of flight before the measurement),
# BENCH_ROUNDS (2), BENCH_KEEP=1 keeps the logs. To compare with another build: BENCH_RUN_DIR
# (its run directory: executable, shaders, assets) and BENCH_UPDATE (its voidrun_bench).
# The start-up row against its floor (scripts/startup-floor.sh: a bare freeglut program's first
# frame, BENCH_STARTUP_ROUNDS runs each) runs alone with `bench.sh startup`; the start-up with a
# 4096x4096 pack against the shipped one (scripts/startup-hires.sh) with `bench.sh hires`.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build}
DISPLAY_NUM=${BENCH_DISPLAY:-29}
MEASURE=${BENCH_SECONDS:-6}
WARMUP=${BENCH_WARMUP:-25}
ROUNDS=${BENCH_ROUNDS:-2}
ONLY=${1:-}

for tool in xdotool Xorg cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done

echo "Building (${BUILD_DIR}) ..." >&2
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${CMAKE_EXTRA:-} >/dev/null
# The asset pack and the Google Benchmark program exist only where their tools were found.
known=$(cmake --build "$BUILD_DIR" --target help)
targets=(voidrun rundir swapshim barestart)
for optional in assets voidrun_bench; do
  if grep -qE "(^|\.\.\. )$optional(:|\$| )" <<< "$known"; then targets+=("$optional"); fi
done
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${targets[@]}" >/dev/null
RUN_DIR=${BENCH_RUN_DIR:-$ROOT/$BUILD_DIR/run}
SHIM=$ROOT/$BUILD_DIR/bench/libswapshim.so
BENCH_BIN=${BENCH_UPDATE:-$ROOT/$BUILD_DIR/bench/voidrun_bench}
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

if [ "$ONLY" = startup ]; then
  BUILD_DIR=$BUILD_DIR bash scripts/startup-floor.sh "${BENCH_STARTUP_ROUNDS:-9}"
  exit 0
fi
if [ "$ONLY" = hires ]; then
  BUILD_DIR=$BUILD_DIR bash scripts/startup-hires.sh "${BENCH_STARTUP_ROUNDS:-9}"
  exit 0
fi

key() { xdotool key --delay 100 "$@"; sleep 0.3; }

# lines FILE: number of frame timestamps logged so far.
lines() { if [ -f "$1" ]; then grep -c '^[0-9]' "$1" || true; else echo 0; fi; }

# frame_times LOG FROM TO: the frame times in ms between the swaps FROM+1 .. TO, one a line.
frame_times() {
  grep '^[0-9]' "$1" | sed -n "$(($2 + 1)),$3p" | awk 'NR > 1 { printf "%.3f\n", ($1 - prev) / 1e6 } { prev = $1 }'
}

# frame_stats FILE: "median_fps low1_fps frames" of the frame times in FILE (1 % low: the fps
# of the frame time that 99 % of the frames beat).
frame_stats() {
  sort -n "$1" | awk '{ t[NR] = $1 } END {
      if (NR == 0) { print "- - 0"; exit }
      med = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      i = int(0.99 * NR + 0.999); if (i < 1) i = 1; if (i > NR) i = NR
      printf "%.1f %.1f %d\n", 1000 / med, 1000 / t[i], NR }'
}

# median FILE: the median of the numbers in FILE ("-" when empty).
median() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else printf "%.0f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# play MODE EFFECTS: one run of the game. Appends its frame times to $TMP/ft-MODE-EFFECTS, its
# start-up time (ms) to $TMP/first-MODE and its peak resident memory (kB) to $TMP/hwm-MODE.
# EFFECTS: shipped, or off (F10 and F11 pressed on the main menu).
play() {
  local mode=$1 effects=$2 dir="$TMP/game-$1-$2" log from to
  rm -rf "$dir"; mkdir -p "$dir"
  for f in voidrun shader textures sounds models; do ln -sfn "$RUN_DIR/$f" "$dir/$f"; done
  printf '%s:24@60\n' "$mode" > "$dir/settings.ini"
  log="$dir/swaps.log"
  (cd "$dir" && VOIDRUN_SWAP_LOG="$log" VOIDRUN_LAUNCH_US=$EPOCHREALTIME LD_PRELOAD="$SHIM" \
     VOIDRUN_FILL_FLOOR="$dir/floor.trigger" \
     exec ./voidrun >"$dir/out.log" 2>&1) &
  GPID=$!
  for _ in $(seq 1 300); do
    [ "$(lines "$log")" -gt 0 ] && break
    kill -0 "$GPID" 2>/dev/null || { echo "bench: the game ended at start ($dir/out.log)" >&2; return 1; }
    sleep 0.1
  done
  sleep 1
  if [ "$effects" = off ]; then key F10 F11; fi
  key Return        # play
  key Home          # invulnerable: the flight is not cut short by the asteroids
  # Up adds a fixed 0.5 to the speed per frame: after 100 frames the ship flies at its top speed
  # of 50 and the radial blur runs at full strength (it starts above 40).
  xdotool keydown Up
  from=$(( $(lines "$log") + 100 ))
  for _ in $(seq 1 $((WARMUP * 10))); do
    [ "$(lines "$log")" -ge "$from" ] && break
    sleep 0.1
  done
  from=$(lines "$log")
  sleep "$MEASURE"
  to=$(lines "$log")
  # The fill floor of the frames just measured, still at top speed.
  touch "$dir/floor.trigger"
  for _ in $(seq 1 300); do
    grep -q '^fill_floor_ms' "$log" && break
    sleep 0.1
  done
  awk '/^fill_floor_ms/ { print $2, $4 }' "$log" >> "$TMP/floor-$mode-$effects"
  xdotool keyup Up
  awk '/^VmHWM/ { print $2 }' "/proc/$GPID/status" >> "$TMP/hwm-$mode"
  key Escape Down Down Return   # pause menu, exit
  for _ in $(seq 1 50); do kill -0 "$GPID" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$GPID" 2>/dev/null || true
  wait "$GPID" 2>/dev/null || true
  GPID=""
  awk '/^first_frame_ms/ { print $2 }' "$log" >> "$TMP/first-$mode"
  frame_times "$log" "$from" "$to" >> "$TMP/ft-$mode-$effects"
}

# Rounds alternate the four set-ups, so a change in the machine's load touches them alike.
for mode in 1280x720 800x600; do
  touch "$TMP/first-$mode" "$TMP/hwm-$mode" "$TMP/ft-$mode-shipped" "$TMP/ft-$mode-off" \
        "$TMP/floor-$mode-shipped" "$TMP/floor-$mode-off"
done
for round in $(seq 1 "$ROUNDS"); do
  for mode in 1280x720 800x600; do
    for effects in shipped off; do
      echo "Round $round: playing at $mode, effects $effects ..." >&2
      play "$mode" "$effects"
    done
  done
done

WU=""
BLUR=""
if [ -x "$BENCH_BIN" ]; then
  echo "World::Update benchmark ..." >&2
  # One run per benchmark: the CSV output keeps the counters of its first benchmark only.
  CSV=$("$BENCH_BIN" --benchmark_format=csv --benchmark_filter=BM_WorldUpdate --benchmark_min_time="${BENCH_MIN_TIME:-0.5}" 2>/dev/null || true)
  WU=$(awk -F, '/^"BM_WorldUpdate\// { split($1, a, "/"); gsub(/"/, "", a[2]); printf "%s %.1f\n", a[2], $4 }' <<< "$CSV")
  CSV=$("$BENCH_BIN" --benchmark_format=csv --benchmark_filter='BM_ModelImport|BM_ShaderVetting' --benchmark_min_time="${BENCH_MIN_TIME:-0.5}" 2>/dev/null || true)
  VET=$(awk -F, '/^"BM_(ModelImport|ShaderVetting)/ { gsub(/"/, "", $1); printf "%s %.1f\n", $1, $3 }' <<< "$CSV")
  CSV=$("$BENCH_BIN" --benchmark_format=csv --benchmark_filter=BM_RadialBlurOverlay --benchmark_min_time="${BENCH_MIN_TIME:-0.5}" 2>/dev/null || true)
  BLUR=$(awk -F, '/^"BM_RadialBlurOverlay\// { split($1, a, "/"); gsub(/"/, "", a[2]); gsub(/"/, "", $8); printf "%s %.1f %s\n", a[2], $3, $8 }' <<< "$CSV")
fi

echo
echo "voidrun benchmarks ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load $(cut -d' ' -f1 /proc/loadavg), software renderer llvmpipe)"
printf '%-58s %12s %12s\n' "Frame rate in play (top speed; ${ROUNDS} x ${MEASURE} s)" "median fps" "1 % low fps"
for mode in 1280x720 800x600; do
  read -r a b _ <<< "$(frame_stats "$TMP/ft-$mode-shipped")"
  printf '  %-56s %12s %12s\n' "$mode, effects as shipped" "$a" "$b"
  read -r a b _ <<< "$(frame_stats "$TMP/ft-$mode-off")"
  printf '  %-56s %12s %12s\n' "$mode, env map (F10) + radial blur (F11) off" "$a" "$b"
done
echo "  (the portal view is drawn in every frame of play: no key switches it off)"
printf '%-58s %12s %12s\n' "Fill floor (the frame's pixels as full-window quads)" "floor ms" "frame/floor"
for mode in 1280x720 800x600; do
  for effects in shipped off; do
    frame_ms=$(sort -n "$TMP/ft-$mode-$effects" | awk '{ t[NR] = $1 } END { if (NR) printf "%.3f", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
    floor_ms=$(awk '{ print $1 }' "$TMP/floor-$mode-$effects" | sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    pixels=$(awk '{ print $2 }' "$TMP/floor-$mode-$effects" | sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f", v[int((NR + 1) / 2)] / 1e6 }')
    ratio=$(awk -v f="$frame_ms" -v l="$floor_ms" 'BEGIN { if (f > 0 && l > 0) printf "%.2f", f / l; else print "-" }')
    label="$mode, effects $effects (${pixels:-?} M pixels, frame ${frame_ms:-?} ms)"
    [ "$effects" = off ] && label="$mode, F10 + F11 off (${pixels:-?} M pixels, frame ${frame_ms:-?} ms)"
    printf '  %-56s %12s %12s\n' "$label" "${floor_ms:--}" "$ratio"
  done
done
printf '%-58s %12s\n' "Start-up to the first menu frame (median)" "ms"
for mode in 1280x720 800x600; do
  printf '  %-56s %12s\n' "$mode" "$(median "$TMP/first-$mode")"
done
echo "Start-up floor ..." >&2
BUILD_DIR=$BUILD_DIR bash scripts/startup-floor.sh "${BENCH_STARTUP_ROUNDS:-9}"
printf '%-58s %12s\n' "Peak resident memory (VmHWM after play, largest)" "MiB"
for mode in 1280x720 800x600; do
  printf '  %-56s %12s\n' "$mode" "$(sort -n "$TMP/hwm-$mode" | tail -1 | awk '{ printf "%.1f", $1 / 1024 }')"
done
printf '%-58s %12s\n' "World::Update CPU time (Google Benchmark)" "us / frame"
if [ -n "$WU" ]; then
  echo "$WU" | while read -r n t; do printf '  %-56s %12s\n' "$n asteroids" "$t"; done
else
  echo "  (voidrun_bench not built: libbenchmark-dev missing)"
fi
if [ -n "$VET" ]; then
  printf '%-58s %12s\n' "Helper processes for untrusted files (wall time)" "ms"
  echo "$VET" | while read -r n t; do
    case $n in
      BM_ModelImportInProcess*) label="ship model imported in the game's process (before)" ;;
      BM_ModelImportInChild/0*) label="ship model imported in a child started for it" ;;
      BM_ModelImportInChild/1*) label="ship model imported ahead, its result collected" ;;
      BM_ShaderVetting*) label="five shader pairs checked by a fresh child" ;;
      *) label=$n ;;
    esac
    printf '  %-56s %12s\n' "$label" "$t"
  done
fi
if [ -n "$BLUR" ]; then
  printf '%-58s %12s\n' "Radial-blur overlay, 1280x720, finished (wall time)" "ms"
  echo "$BLUR" | while read -r n t how; do printf '  %-56s %12s\n' "$n layers ($how)" "$t"; done
fi
