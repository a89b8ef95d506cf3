#!/usr/bin/env bash
# Pictures of the same frames from two builds, compared: the main menu, the first level at top
# speed with the radial blur, a flight through the clouds, the portal close up and the showdown.
#   compare-frames.sh BEFORE_RUN_DIR [AFTER_RUN_DIR]   (AFTER defaults to build/run)
# Both games run back to back at 1280x720 on one virtual X server (display E2E_DISPLAY_OFFSET + 90)
# with bench/FrameShim.c preloaded: a fixed virtual frame time and keys at fixed frames make the
# frames repeatable; address randomisation is off, since the World orders spawned objects by the
# address of their names. Each pair must agree within 1/255 mean per channel and 6/255 in every 16x16
# block (scripts/compare_frames.py). The first build runs FRAMES_BEFORE_RUNS times (2): blocks
# where it does not repeat itself are left out of the block test. (The game orders its asteroids
# by the address of their names, and the heap differs a little from run to run with the X events
# the game receives: now and then an asteroid turns or moves a little differently.)
# FRAMES_KEEP=1 keeps the pictures. Exit 1 on a difference.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BEFORE=$(cd "$1" && pwd)
AFTER=$(cd "${2:-build/run}" && pwd)
SHIM=${FRAME_SHIM:-$ROOT/${BUILD_DIR:-build}/bench/libframeshim.so}
[ -f "$SHIM" ] || { echo "compare-frames: $SHIM missing (cmake --build build --target frameshim)" >&2; exit 2; }

TMP=$(mktemp -d /tmp/voidrun-frames.XXXXXX)
XPID=""
cleanup() {
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  if [ -z "${FRAMES_KEEP:-}" ]; then rm -rf "$TMP"; else echo "pictures kept in $TMP" >&2; fi
}
trap cleanup EXIT
DISPLAY=$(bash scripts/xserver.sh xorg "$(( ${E2E_DISPLAY_OFFSET:-0} + 90 ))" "$TMP/x.pid")
export DISPLAY
XPID=$(cat "$TMP/x.pid")
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy

SHOTS="menu blur clouds portal showdown"
# Frames: Return plays, Home makes the ship invulnerable, Up held accelerates to top speed by
# frame ~146; from frame 152 a long frame time fast-forwards the flight to the portal (~frame 420)
# and into the showdown.
script() {
  cat <<SCRIPT
30 shot $1/menu.ppm
40 key 13
45 special 106
46 special 101
150 shot $1/blur.ppm
152 step 150
330 shot $1/clouds.ppm
419 shot $1/portal.ppm
470 shot $1/showdown.ppm
472 quit
SCRIPT
}

run() {
  local name=$1 rundir=$2 dir="$TMP/$1"
  mkdir -p "$dir/game"
  for f in voidrun shader textures sounds models; do ln -sfn "$rundir/$f" "$dir/game/$f"; done
  printf '1280x720:24@60\n' > "$dir/game/settings.ini"
  script "$dir" > "$dir/script.txt"
  echo "frames of $name ($rundir) ..." >&2
  (cd "$dir/game" && VOIDRUN_SCRIPT="$dir/script.txt" LD_PRELOAD="$SHIM" \
     timeout 600 setarch "$(uname -m)" -R ./voidrun > "$dir/out.log" 2>&1) || { echo "compare-frames: $name failed ($dir/out.log)" >&2; return 1; }
}

run before "$BEFORE"
run after "$AFTER"
for i in $(seq 2 "${FRAMES_BEFORE_RUNS:-2}"); do run "again$i" "$BEFORE"; done
status=0
for shot in $SHOTS; do
  printf '%-9s ' "$shot"
  python3 scripts/compare_frames.py "$TMP/before/$shot.ppm" "$TMP/after/$shot.ppm" 1.0 6.0 \
    $(for i in $(seq 2 "${FRAMES_BEFORE_RUNS:-2}"); do echo "$TMP/again$i/$shot.ppm"; done) || status=1
done
exit $status
