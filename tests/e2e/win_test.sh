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
level_shown() { e2e_in_play "$1" && [ "$(fl_row_px "$1" 75 105 310 energy)" -lt 20 ]; }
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
FL_CROP=""
e2e_check "arrival at the portal" fl_fly_to_portal 300
fl_brake  # the ship slows down to rest while the pictures are checked
FL_CROP=900x140+0+0  # the HUD with the torpedo icons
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
# and to the left; within 18000 it comes 5 a frame closer until it is 2000 away. A torpedo
# flies 2250 a second for 2 seconds; each hit takes 50 off the enemy energy bar. Where the
# ship stopped is read from the screen, not from the flight's estimate (which drifts when
# samples come late): the cube's face is 400 wide, so its width on the screen gives its
# distance. The ship stops 1500 to 4000 short of the cube before each shot, moving back when
# it is too close or has passed the cube, closer when too far. A miss moves the ship closer
# for the next shot (down to 2500); close by, the cube's sideways sway can take it out of the
# torpedo's path for a while, so shots are tried again.

# cube_distance PNG: the cube's distance, worked out from the width on the screen of its
# dark green face (the screen below the HUD, at half size, specks taken out); 0 when no cube
# shows. The lens gives a 400-wide face 869 * 400 / d pixels of the 720 rows at distance d.
cube_distance() {
  local n
  n=$(convert "$1" -crop 1280x560+0+140 +repage -scale 50% \
        -fx 'g > r + 0.03 && g > 1.8 * r && abs(r - b) < 0.014 && g < 0.43' \
        -morphology Open Square:1 -format '%[fx:int(mean * w * h)]' info: 2>/dev/null)
  if [ "${n:-0}" -lt 25 ]; then echo 0; else fl_calc "int(347600 / (2 * sqrt($n)))"; fi
}
# look: a still ship's view of the cube into DIST (0: none in view) and of the HUD into FL_E.
# Of three grabs the nearest reading counts: a grab can miss part of the cube, never add to it
# (the ship's shield, which glows blue for 2 s after each enemy hit, tints what lies behind it).
look() {
  local crop=$FL_CROP d k
  fl_halt
  FL_CROP=""
  DIST=0
  for k in 1 2 3; do
    fl_sample; d=$(cube_distance "$FL_SHOT")
    [ "$d" != 0 ] && { [ "$DIST" = 0 ] || [ "$d" -lt "$DIST" ]; } && DIST=$d
  done
  FL_CROP=$crop
  echo "look: cube at ${DIST} (z estimate $FL_Z), enemy energy bar $FL_E" | tee -a "$FL_LOG"
}
finished_shown() { [ "$(e2e_screen "$(e2e_grab poll)")" = finished ]; }

# shoot: one torpedo once the HUD shows one in stock; 0 on a hit (a lower enemy energy bar),
# 1 on a miss: no hit on a grab begun 4 s and five frames after the key (the game takes the
# key at its next frame and a torpedo lives 2 s; a grab shows the last frame drawn before it;
# the margin is for the key's own delay on a loaded machine). A hit seen later still counts.
shoot() {
  local before=$FL_E end pressed
  fl_sample
  end=$(( $(date +%s) + 30 ))
  while [ "$(fl_torpedoes "$FL_SHOT")" = 0 ] && [ "$(date +%s)" -lt "$end" ]; do fl_sample; done
  xdotool key space
  pressed=$(fl_now)  # (awk prints 6 digits: times are compared as differences)
  while fl_sample; do
    [ $((before - FL_E)) -gt 25 ] && return 0
    fl_cmp "$FL_T - $pressed > 4 + 5 / $FL_FPS" && return 1
  done
  return 1
}

FL_Z=0 FL_T=0
fl_give_up_in 900
seen=" 300"
far=4000 near=1500 misses=0 tries=0 back=4000
look
while [ "$FL_E" -ge 25 ] && [ "$tries" -lt 40 ] && [ "$misses" -lt 12 ]; do
  tries=$((tries + 1))
  # Out of view: passed. Past its 18000 of sight the cube stays where it is, so each step back
  # is twice the last (up to 16000) until it shows ahead again.
  if [ "$DIST" = 0 ]; then
    echo "no cube in view: $back back" | tee -a "$FL_LOG"
    fl_move "-$back"; look
    back=$(( back < 8000 ? 2 * back : 16000 ))
    continue
  fi
  back=4000
  if [ "$DIST" -gt "$far" ] || [ "$DIST" -lt "$near" ]; then
    d=$((DIST - (far + near) / 2))
    fl_move $((d < 12000 ? d : 12000)); look; continue
  fi
  # The sixth hit brings up the finished screen, where a Space would start a new game.
  finished_shown && break
  shoot; r=$?
  if [ "$r" = 0 ]; then
    seen="$seen $FL_E"; misses=0
    echo "hit at ${DIST}: enemy energy bar $FL_E" | tee -a "$FL_LOG"
  else
    misses=$((misses + 1))
    echo "no hit at ${DIST}" | tee -a "$FL_LOG"
    far=$(( DIST * 8 / 10 > 2500 ? DIST * 8 / 10 : 2500 ))
  fi
  look
  if [ $(( ${seen##* } - FL_E )) -gt 25 ]; then
    seen="$seen $FL_E"; misses=0
    echo "a late hit: enemy energy bar $FL_E" | tee -a "$FL_LOG"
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
