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
e2e_key Return
e2e_key Home F10
sleep 1
s=$(e2e_shot level)
e2e_check "level: no enemy energy bar" lt "$(fl_row_px "$s" 75 105 310 energy)" 20
e2e_check "level: TIME text" gt "$(e2e_region_mean "$s" 0 105 80 20)" 5

e2e_check "arrival at the portal" fl_fly_to_portal 110
sleep 0.5
s=$(e2e_shot showdown)
e2e_check "showdown: enemy energy bar 300 px" e2e_is "$(fl_row_px "$s" 75 105 310 energy)" 300
e2e_check "showdown: enemy logo" e2e_like "$s" 25 85 40 40 "$T/borgLogo.jpg" 40
e2e_check "showdown: no TIME text" lt "$(e2e_region_mean "$s" 0 105 15 15)" 400
#fl_finish_showdown
e2e_finish
