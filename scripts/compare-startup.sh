#!/usr/bin/env bash
# Start-up to the first menu frame of an older build against this one, in alternating runs on the
# current display, with this build's asset pack for both (the bench's swap shim takes the time).
#   scripts/compare-startup.sh OLD_RUN_DIR [ROUNDS=6]
# Prints each build's times in ms, their medians and their ratio (the figure to read).
# STARTUP_PIN=0,1 runs both on those CPUs only (taskset). STARTUP_PACK names another folder
# (executable-less: shader, textures, sounds, models) for both to start in, e.g. a 4096 pack.
set -euo pipefail
cd "$(dirname "$0")/.."
old=$1; rounds=${2:-6}
new=$(pwd)/${BUILD_DIR:-build}/run
shim=$(pwd)/${BUILD_DIR:-build}/bench/libswapshim.so
[ -n "${DISPLAY:-}" ] || { echo "compare-startup: no DISPLAY" >&2; exit 1; }
[ -f "$shim" ] || { echo "compare-startup: build the swapshim target first" >&2; exit 1; }
STARTUP_SHIM=$shim
source scripts/startup-lib.sh
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

for _ in $(seq 1 "$rounds"); do
  echo "old $(startup_once "$old/voidrun" "${STARTUP_PACK:-$new}" "$tmp")" >> "$tmp/times"
  echo "new $(startup_once "$new/voidrun" "${STARTUP_PACK:-$new}" "$tmp")" >> "$tmp/times"
done
for which in old new; do
  echo "$which: $(awk -v w="$which" '$1 == w { printf "%s ", $2 }' "$tmp/times")(median $(startup_median "$tmp/times" "$which") ms)"
done
awk -v o="$(startup_median "$tmp/times" old)" -v n="$(startup_median "$tmp/times" new)" \
  'BEGIN { if (o > 0) printf "new / old: %.3f\n", n / o }'
