#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP end the game with 128 + the signal number, in the main menu, in
# play and while it is still loading, and the X server is back in the desktop's video mode.
# The dummy driver switches modes through VidMode, which RandR does not see: xvidtune -show
# reports the mode really in force.
source "$(dirname "$0")/lib.sh" "$1"
e2e_xserver xorg 50
command -v xvidtune >/dev/null || { echo "FAIL: xvidtune (x11-xserver-utils) is missing"; exit 1; }

# vidmode: the name of the video mode in force, e.g. 1280x720.
vidmode() { xvidtune -show 2>/dev/null | awk '{ gsub(/"/, "", $1); print $1; exit }'; }

# wait_mode MODE SECONDS: polls until MODE is in force.
wait_mode() {
  local i
  for i in $(seq 1 $(($2 * 10))); do [ "$(vidmode)" = "$1" ] && return 0; sleep 0.1; done
  echo "  mode in force: $(vidmode), expected $1"
  return 1
}

# No allocator or sanitizer complaint in the game's output.
# left_menu MENU_PNG PNG: the picture is no longer the menu's.
left_menu() { [ "$(e2e_region_diff "$1" "$2" 0 0 800 600)" -gt 20 ]; }
clean_log() { ! grep -E 'free\(\)|double free|corrupt|AddressSanitizer|LeakSanitizer' "$1"; }

desktop=$(vidmode)
e2e_check "desktop mode 1280x720 before the game" e2e_is "$desktop" 1280x720

# run_case SIGNAL NUMBER STATE: a fresh game in 800x600, brought into STATE (menu, play or
# loading), ended with SIGNAL.
run_case() {
  local sig=$1 num=$2 state=$3 dir="$E2E_TMP/$1-$3" a b
  e2e_game_dir "$dir" "800x600:24@60"
  e2e_start "$dir"
  if [ "$state" = loading ]; then
    # Game mode is entered before the loading starts; the signal comes in the middle of it.
    e2e_check "$sig $state: game mode entered" wait_mode 800x600 30
  else
    e2e_check "$sig $state: first frame is up" e2e_wait_frame 40
    e2e_check "$sig $state: game mode 800x600 in force" e2e_is "$(vidmode)" 800x600
    if [ "$state" = play ]; then
      a=$(e2e_shot "$sig-menu")
      e2e_key Return
      b=$(e2e_wait_shot "$sig-play" 20 left_menu "$a")
      e2e_check "$sig $state: the game left the menu" left_menu "$a" "$b"
    fi
  fi
  kill -"$sig" "$E2E_GPID"
  e2e_wait_exit 30
  e2e_check "$sig $state: exit code $((128 + num))" e2e_is "$E2E_RC" $((128 + num))
  e2e_check "$sig $state: desktop mode back" wait_mode "$desktop" 20
  e2e_check "$sig $state: no heap fault" clean_log "$dir/out.log"
}

for s in TERM:15 INT:2 HUP:1; do
  for state in menu play; do run_case "${s%%:*}" "${s##*:}" "$state"; done
done
run_case TERM 15 loading
e2e_finish
