#!/usr/bin/env bash
# The winning path in real game mode: play, fly through the portal (invulnerable, Home), the
# showdown, six torpedo hits on the enemy cube, the finished screen, Space back to the main
# menu, and a new game that starts the level again.
source "$(dirname "$0")/lib.sh" "$1"
source "$(dirname "$0")/flight.sh"
T=$E2E_RUN_DIR/textures
FL_LOG=$E2E_TMP/flight.log
e2e_xserver xorg 60
e2e_game_dir "$E2E_TMP/game"
e2e_start "$E2E_TMP/game"
e2e_check "first frame is up" e2e_wait_frame 40

# Play. Home makes the ship invulnerable; F10 leaves out the dynamic environment map, which
# costs six extra views per frame on the software renderer.
# level_shown PNG: the level is up: its HUD with the TIME text, no enemy energy bar.
level_shown() {
  [ "$(e2e_region_mean "$1" 0 105 80 20)" -gt 5 ] && [ "$(fl_row_px "$1" 75 105 310 energy)" -lt 20 ] &&
    [ "$(e2e_screen "$1")" = play ]
}
e2e_key Return
e2e_key Home F10
s=$(e2e_wait_shot level 30 level_shown)
e2e_check "level: no enemy energy bar" lt "$(fl_row_px "$s" 75 105 310 energy)" 20
e2e_check "level: TIME text" gt "$(e2e_region_mean "$s" 0 105 80 20)" 5

# The transition picture shows for about two seconds from the frame after the arrival, too
# short to be caught after the flight has noticed the arrival: the screen is grabbed every 0.2 s
# from the approach on until a grab shows the picture (or 4 s after the arrival was noticed);
# the first grab with the showdown's enemy energy bar and the transition picture is the one to
# check (else the first with the bar). Should the flight arrive while still cruising, its own
# first showdown sample (whole screen) is.
is_transition() {
  [ "$(e2e_best_match "$1" 0 0 1280 720 "$T/zusch.jpg" "$T/mainmenu.jpg" "$T/menue_1a.jpg")" = 0 ]
}
latest_grab_is_transition() {
  local f; f=$(ls "$E2E_TMP/approach"/*.miff 2>/dev/null | tail -n 2 | head -n 1)
  [ -n "$f" ] && is_transition "$f"
}
fl_on_approach() { e2e_burst_start approach 0.2 60; }
FL_FULL=1
e2e_check "arrival at the portal" fl_fly_to_portal 110
FL_FULL=0
[ -n "$E2E_BURST_PID" ] && e2e_poll 4 latest_grab_is_transition
s=$E2E_TMP/showdown.png
convert "$FL_SHOT" "$s"
showdown_grabs=()
for f in $(e2e_burst_stop approach | sort -r); do  # newest first, back to the last level frame
  [ "$(fl_row_px "$f" 75 105 310 energy)" -ge 150 ] || break
  showdown_grabs=("$f" "${showdown_grabs[@]}")
done
if [ ${#showdown_grabs[@]} -gt 0 ]; then
  convert "${showdown_grabs[0]}" "$s"
  for f in "${showdown_grabs[@]}"; do
    is_transition "$f" && { convert "$f" "$s"; break; }
  done
fi
e=$(fl_row_px "$s" 75 105 310 energy)
e2e_check "showdown: enemy energy bar 300 px ($e)" test "$e" -ge 297 -a "$e" -le 303
e2e_check "showdown: enemy logo" e2e_like "$s" 25 85 40 40 "$T/borgLogo.jpg" 40
e2e_check "showdown: transition picture" e2e_is "$(e2e_best_match "$s" 0 0 1280 720 "$T/zusch.jpg" "$T/mainmenu.jpg" "$T/menue_1a.jpg")" 0

# The showdown: the camera is back at the origin, the enemy cube about 15000 ahead, a little up
# and to the left, coming closer; a torpedo flies about 6700 before it is taken out. Stop about
# 5000 short of the cube and fire; each hit takes 50 off the enemy energy bar.
FL_Z=0
fl_stop_at -10000
echo "stopped at z=$FL_Z" | tee -a "$FL_LOG"
# One shot at a time: the next only when the last torpedo has had its 3 seconds, so that no
# Space can fall on the finished screen (where it would start a new game).
seen=" 300"
deadline=$(( $(date +%s) + 150 ))
last_hit=$(date +%s)
won=""
while [ -z "$won" ] && [ "$(date +%s)" -lt "$deadline" ]; do
  xdotool key space
  shot=$(date +%s%N)
  while [ $(( ($(date +%s%N) - shot) / 1000000 )) -lt 3600 ]; do
    fl_sample
    if [ "$FL_E" -lt 25 ] || [ "$(e2e_screen "$(e2e_grab poll)")" = finished ]; then won=1; break; fi
    last=${seen##* }
    if [ $((last - FL_E)) -gt 25 ]; then seen="$seen $FL_E"; last_hit=$(date +%s); fi
  done
  [ -n "$won" ] && break
  [ "$(e2e_screen "$(e2e_grab poll)")" = finished ] && break
  # Out of reach: creep closer (the cube itself stops coming once it is 2000 away).
  if [ $(( $(date +%s) - last_hit )) -ge 15 ] && fl_cmp "$FL_Z > -11000"; then
    echo "no hit for 15 s at z=$FL_Z: closer" | tee -a "$FL_LOG"
    fl_set_speed 10; sleep 1; fl_release; last_hit=$(date +%s)
  fi
done
echo "enemy energy bar seen: $seen" | tee -a "$FL_LOG"
steps_of_50() {
  local prev=350 e
  for e in $seen; do
    [ $((prev - e)) -ge 47 ] && [ $(((e + 3) % 50)) -le 6 ] || return 1
    prev=$e
  done
}
e2e_check "enemy energy falls in steps of 50 per hit" steps_of_50
s=$(e2e_wait_screen finished finished 30)
e2e_check "finished screen after the sixth hit" e2e_is "$(e2e_screen "$s")" finished

# Space: back to the main menu; a new game starts the level again.
e2e_key space
s=$(e2e_wait_screen menu-again menu 30)
e2e_check "main menu after Space" e2e_is "$(e2e_screen "$s")" menu
e2e_key Return
s=$(e2e_wait_shot level-again 30 level_shown)
e2e_check "new game: no enemy energy bar" lt "$(fl_row_px "$s" 75 105 310 energy)" 20
e2e_check "new game: TIME text" gt "$(e2e_region_mean "$s" 0 105 80 20)" 5
e2e_check "new game: shield full" e2e_like "$s" 395 30 190 15 "$T/shield_full.jpg" 40
e2e_check "new game: the level's clouds, as at the first start" \
  lt "$(e2e_region_diff "$E2E_TMP/level.png" "$s" 0 600 1280 120)" 150
e2e_key Escape
e2e_key Down Down Return
e2e_wait_exit 20
e2e_check "exit code 0" e2e_is "$E2E_RC" 0
e2e_finish
