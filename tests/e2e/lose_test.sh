#!/usr/bin/env bash
# The losing paths in real game mode, each in a fresh game: the shield lost in the cloud banks
# (pitch with s, then fly backwards out of the corridor), at the edge of the play area (turn
# with d, then fly backwards), and to asteroids (straight ahead, too slowly to reach the portal),
# followed by Space to the main menu and a new game with a full shield.
# Flying backwards keeps the asteroids, which drift towards +z, from ever reaching the ship.
source "$(dirname "$0")/lib.sh" "$1"
source "$(dirname "$0")/flight.sh"
T=$E2E_RUN_DIR/textures
e2e_xserver xorg 61

# shield_px PNG: length of the shield bar (200 pixels at a full shield).
shield_px() { fl_row_px "$1" 390 37 210 shield; }

# record_shield FILE: appends the shield bar's length to FILE, one reading a line, as fast as the
# screen can be read, until killed. Reading the bar's row alone is quick, so that the steps of hits
# that come half a second apart (the play-area limits) are seen on a loaded machine too.
record_shield() {
  local f="$E2E_TMP/.shield-row.miff"
  while :; do
    import -display "$DISPLAY" -window root -crop 210x1+390+37 +repage "$f" 2>/dev/null &&
      fl_row_px "$f" 0 0 210 shield >> "$1"
  done
}

# play_until_destroyed NAME SECONDS: watches the screen until the destroyed screen shows;
# collects the shield values read on the way in SEEN (without the empty bar of the destroyed
# screen), and the time (fl_now) at which the grab that showed the destroyed screen began in
# DEAD_AT (9e18 when it never showed).
play_until_destroyed() {
  local name=$1 end=$(( $(date +%s) + $2 )) s t found=1 log="$E2E_TMP/$1-shield.txt"
  DEAD_AT=9e18
  record_shield "$log" &
  E2E_BURST_PID=$!
  while [ "$(date +%s)" -lt "$end" ]; do
    t=$(fl_now)
    s=$(e2e_grab "$name")
    if [ "$(e2e_screen "$s")" = destroyed ]; then
      convert "$s" "$E2E_TMP/$name-dead.png"
      DEAD_AT=$t
      found=0
      break
    fi
  done
  kill "$E2E_BURST_PID"; wait "$E2E_BURST_PID" 2>/dev/null; E2E_BURST_PID=""
  SEEN=$(awk '$1 > 0 && !seen[$1]++ { printf " %s", $1 }' "$log" 2>/dev/null)
  echo "  $name: shield values seen:$SEEN"
  return $found
}

# Asteroids and the play-area limits take 40 per hit, the cloud banks 5 at a time.
steps_of_40() {
  local v n=0
  for v in $SEEN; do
    [ $(((200 - v + 2) % 40)) -le 4 ] || return 1
    [ "$v" -lt 198 ] && n=$((n + 1))
  done
  [ "$n" -ge 1 ]
}
smaller_steps() {
  local v
  for v in $SEEN; do [ $(((200 - v + 2) % 40)) -gt 4 ] && return 0; done
  return 1
}


# new_game NAME: a fresh game process in its own directory, started into play. LEVEL_T0 is the
# time (fl_now) just before the key that starts the level: the countdown cannot start earlier.
new_game() {
  [ -n "$E2E_GPID" ] && { kill -9 "$E2E_GPID"; wait "$E2E_GPID" 2>/dev/null; E2E_GPID=""; }
  FL_UP=0; FL_DOWN=0; FL_T=0; FL_Z=0; FL_V=0
  fl_give_up_in 400
  e2e_game_dir "$E2E_TMP/$1"
  e2e_start "$E2E_TMP/$1"
  e2e_check "$1: first frame is up" e2e_wait_frame 40
  LEVEL_T0=$(fl_now)
  e2e_key Return F10
  e2e_check "$1: playing" e2e_in_play "$(e2e_wait_shot "$1-start" 30 e2e_in_play)"
}

# Cloud banks: pitch a little, then fly backwards; the corridor lies between -300 and 400.
new_game clouds
e2e_hold s 2
fl_keys 0 1
e2e_check "clouds: destroyed screen" play_until_destroyed clouds 60
fl_release
e2e_check "clouds: shield went down 5 at a time" smaller_steps

# Play-area limits: turn, then fly backwards until x passes 5000.
new_game buzz
e2e_hold d 4
fl_keys 0 1
e2e_check "limits: destroyed screen" play_until_destroyed buzz 60
fl_release
e2e_check "limits: shield went down 40 at a time" steps_of_40

# Asteroids: straight ahead in the middle of the corridor at a speed of 6 to 14 (180 to 420 per
# second): the portal, 64000 ahead, stays out of reach for the whole 120-second countdown, so the
# field has the whole level to wear the shield down and the showdown never comes. About one
# asteroid in nine meets the ship, some eleven in a level, and five hits end the game; so the
# countdown still runs out first in about one game in a hundred. Only a destroyed screen that
# shows before the countdown can have ended is the lost shield; a game whose countdown ran out
# first is followed by one more.
asteroid_game() {
  new_game "$1"
  e2e_check "$1: speed kept between 6 and 14" fl_keep_speed 6 14
  e2e_check "$1: destroyed screen" play_until_destroyed "$1" 150
  fl_release
  echo "  $1: destroyed $(fl_calc "int($DEAD_AT - $LEVEL_T0)") s after the level start at the latest"
  fl_cmp "$DEAD_AT - $LEVEL_T0 < 117"
}
if ! asteroid_game asteroids; then
  echo "  asteroids: the countdown ran out first (shield values seen:$SEEN); one more game"
  asteroid_game asteroids-again
  e2e_check "asteroids: destroyed before the countdown ran out" fl_cmp "$DEAD_AT - $LEVEL_T0 < 117"
fi
e2e_check "asteroids: shield went down 40 at a time" steps_of_40

# Space on the destroyed screen: main menu; then a new game with a full shield.
e2e_key space
s=$(e2e_wait_screen menu-again menu 30)
e2e_check "main menu after Space" e2e_is "$(e2e_screen "$s")" menu
e2e_key Return
s=$(e2e_wait_shot level-again 30 e2e_in_play)
e2e_check "new game: shield full" e2e_is "$(shield_px "$s")" 200
e2e_check "new game: TIME text" gt "$(e2e_region_mean "$s" 0 105 80 20)" 5
e2e_key Escape
e2e_key Down Down Return
e2e_wait_exit 20
e2e_check "exit code 0" e2e_is "$E2E_RC" 0
e2e_finish
