#!/usr/bin/env bash
# Start-up to the first menu frame of an older build against this one, in alternating runs on the
# current display, with this build's asset pack for both (the bench's swap shim takes the time).
#   scripts/compare-startup.sh OLD_RUN_DIR [ROUNDS=6]
# Prints each build's times in ms and their medians; a ratio within one run is what to read.
set -euo pipefail
cd "$(dirname "$0")/.."
old=$1; rounds=${2:-6}
new=$(pwd)/${BUILD_DIR:-build}/run
shim=$(pwd)/${BUILD_DIR:-build}/bench/libswapshim.so
[ -n "${DISPLAY:-}" ] || { echo "compare-startup: no DISPLAY" >&2; exit 1; }
[ -f "$shim" ] || { echo "compare-startup: build the swapshim target first" >&2; exit 1; }
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

# once DIR: one start of the game in DIR's executable; prints its first-frame time in ms.
once() {
  local d; d=$(mktemp -d -p "$tmp")
  ln -s "$1/voidrun" "$d/voidrun"
  for f in shader textures sounds models; do ln -s "$new/$f" "$d/$f"; done
  echo "1280x720:24@60" > "$d/settings.ini"
  (cd "$d" && VOIDRUN_SWAP_LOG="$d/swaps.log" VOIDRUN_LAUNCH_US=$EPOCHREALTIME LD_PRELOAD="$shim" \
     exec ./voidrun >"$d/out.log" 2>&1) &
  local pid=$!
  for _ in $(seq 1 200); do grep -q first_frame "$d/swaps.log" 2>/dev/null && break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  awk '/^first_frame_ms/ { print $2 }' "$d/swaps.log"
}

for _ in $(seq 1 "$rounds"); do
  echo "old $(once "$old")" >> "$tmp/times"
  echo "new $(once "$new")" >> "$tmp/times"
done
for which in old new; do
  awk -v w="$which" '$1 == w { printf "%s ", $2 }' "$tmp/times" | sed "s/^/$which: /"
  awk -v w="$which" '$1 == w { print $2 }' "$tmp/times" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR) printf " (median %.0f ms)\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
done
