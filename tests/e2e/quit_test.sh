#!/usr/bin/env bash
# Quitting is clean from every state and video mode: the main menu, play (with torpedoes in
# flight), the pause menu and the destroyed screen, in game mode (1280x720, 800x600) and in the
# stand-in window of a refused mode (1024x768), each several times. Every exit code must be 0,
# the allocator (checking and poisoning freed memory) must not complain, and the desktop's
# video mode must be back. QUIT_ROUNDS (default 2) sets how often each case runs.
source "$(dirname "$0")/lib.sh" "$1"
source "$(dirname "$0")/flight.sh"
e2e_xserver xorg 49
rounds=${QUIT_ROUNDS:-2}

# glibc's checking allocator, where it exists, for the game only (not under AddressSanitizer,
# which must come first and checks the heap itself).
debug_malloc=/usr/lib/x86_64-linux-gnu/libc_malloc_debug.so.0
[ -f "$debug_malloc" ] || debug_malloc=""
# (ldd's whole output is read first: grep -q stopping early would fail the pipe under pipefail.)
case "$(ldd "$E2E_RUN_DIR/voidrun")" in *libasan*) debug_malloc="" ;; esac

# start_checked DIR: like e2e_start, with freed memory poisoned and the heap checked on free.
start_checked() {
  local dir=$1
  (cd "$dir" && LD_PRELOAD=$debug_malloc MALLOC_CHECK_=3 MALLOC_PERTURB_=165 \
    exec ./voidrun >"$dir/out.log" 2>&1) &
  E2E_GPID=$!
}

vidmode() { xvidtune -show 2>/dev/null | awk '{ gsub(/"/, "", $1); print $1; exit }'; }
clean_log() { ! grep -E 'free\(\)|double free|corrupt|malloc|AddressSanitizer' "$1"; }

# quit_case MODE STATE ROUND
quit_case() {
  local mode=$1 state=$2 name="$1-$2-$3" dir
  dir=$E2E_TMP/$name
  e2e_game_dir "$dir" "$mode:24@60"
  start_checked "$dir"
  if ! e2e_wait_frame 40; then e2e_check "$name: first frame is up" false; return; fi
  case $state in
    menu) e2e_key Down Down Down Return ;;
    play)
      e2e_key Return
      for _ in 1 2 3; do e2e_key space; sleep 0.5; done
      e2e_key Escape Down Down Return ;;
    pause)
      e2e_key Return Escape
      sleep 1
      e2e_key Down Down Return ;;
  esac
  e2e_wait_exit 30
  e2e_check "$name: exit code 0" e2e_is "$E2E_RC" 0
  e2e_check "$name: no heap complaint" clean_log "$dir/out.log"
  e2e_check "$name: desktop mode back" e2e_is "$(vidmode)" 1280x720
}

for round in $(seq 1 "$rounds"); do
  for mode in 1280x720 800x600 1024x768; do
    for state in menu play pause; do quit_case "$mode" "$state" "$round"; done
  done
done

# The destroyed screen: pitch a little and fly backwards into the cloud banks; then Space (the
# main menu) and the exit button.
dir=$E2E_TMP/destroyed
e2e_game_dir "$dir"
start_checked "$dir"
e2e_check "destroyed: first frame is up" e2e_wait_frame 40
e2e_key Return F10
e2e_hold s 2
fl_keys 0 1
shown=""
end=$(( $(date +%s) + 240 ))  # the clouds wear the shield down by frames: a slow machine draws fewer
while [ "$(date +%s)" -lt "$end" ]; do
  [ "$(e2e_screen "$(e2e_grab destroyed)")" = destroyed ] && { shown=1; break; }
done
fl_release
e2e_check "destroyed: the destroyed screen shows" test -n "$shown"
e2e_key space
e2e_key Down Down Down Return
e2e_wait_exit 30
e2e_check "destroyed: exit code 0" e2e_is "$E2E_RC" 0
e2e_check "destroyed: no heap complaint" clean_log "$dir/out.log"
e2e_finish
