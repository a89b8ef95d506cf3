#!/usr/bin/env bash
# The menus in real game mode (Xorg with the dummy driver): highlight, play, HUD, pause, quit.
source "$(dirname "$0")/lib.sh" "$1"
T=$E2E_RUN_DIR/textures
e2e_xserver xorg 41
e2e_game_dir "$E2E_TMP/game"
e2e_start "$E2E_TMP/game"
e2e_check "first frame is up" e2e_wait_frame 40

# Which button picture a rectangle shows, and which pause-menu entry is highlighted.
play_button() { e2e_best_match "$1" 223 186 121 52 "$T/button_spielen_enabled.jpg" "$T/button_spielen_disabled.jpg"; }
help_button() { e2e_best_match "$1" 223 325 121 52 "$T/button_hilfe_enabled.jpg" "$T/button_hilfe_disabled.jpg"; }
pause_entry() { e2e_best_match "$1" 401 143 478 434 "$T/menue_1a.jpg" "$T/menue_1b.jpg" "$T/menue_1c.jpg"; }
# Predicates on a picture, for waiting until the screen shows it.
menu_play_lit() { [ "$(e2e_screen "$1")" = menu ] && [ "$(play_button "$1")" = 0 ]; }
menu_help_lit() { [ "$(e2e_screen "$1")" = menu ] && [ "$(help_button "$1")" = 0 ]; }
hud_shown() { [ "$(e2e_screen "$1")" = play ] && e2e_like "$1" 395 30 190 15 "$T/shield_full.jpg" 40; }
pause_at() { [ "$(e2e_screen "$2")" = "pause$1" ] && [ "$(pause_entry "$2")" = "$1" ]; }

# Main menu: play highlighted, help plain. Buttons: play at rows 186-238, help 325-377, x 223-344.
s=$(e2e_wait_shot menu 30 menu_play_lit)
e2e_check "main menu background" e2e_is "$(e2e_best_match "$s" 220 41 840 638 "$T/mainmenu.jpg" "$T/menue_1a.jpg" "$T/menue_destroyed.jpg")" 0
e2e_check "play highlighted" e2e_is "$(e2e_best_match "$s" 223 186 121 52 "$T/button_spielen_enabled.jpg" "$T/button_spielen_disabled.jpg")" 0
e2e_check "help plain" e2e_is "$(e2e_best_match "$s" 223 325 121 52 "$T/button_hilfe_enabled.jpg" "$T/button_hilfe_disabled.jpg")" 1

e2e_key Down Down
s=$(e2e_wait_shot menu-help 30 menu_help_lit)
e2e_check "play plain after Down Down" e2e_is "$(e2e_best_match "$s" 223 186 121 52 "$T/button_spielen_enabled.jpg" "$T/button_spielen_disabled.jpg")" 1
e2e_check "help highlighted after Down Down" e2e_is "$(e2e_best_match "$s" 223 325 121 52 "$T/button_hilfe_enabled.jpg" "$T/button_hilfe_disabled.jpg")" 0

# Play: a game frame with the HUD. The overlay's origin is 20 pixels below the top edge.
e2e_key Up Up
e2e_wait_shot menu-play 30 menu_play_lit >/dev/null
e2e_key Return
s=$(e2e_wait_shot play 30 hud_shown)
e2e_check "warp core icon" e2e_like "$s" 14 25 24 30 "$T/warpcore.jpg" 40
e2e_check "speed background" e2e_like "$s" 55 26 180 3 "$T/speed_background.jpg" 40
e2e_check "shield bar 200 px" e2e_like "$s" 395 30 190 15 "$T/shield_full.jpg" 40
for k in 1 2 3; do
  x=$((705 + 50 * (k - 1)))
  e2e_check "torpedo icon $k" e2e_like "$s" $x 25 35 38 "$T/torp.jpg" 40
done
got=$(e2e_mean_rgb "$s" 855 25 35 38); want=$(e2e_mean_rgb "$T/torp.jpg")
e2e_check "no fourth torpedo icon" bash -c "[ '$got' != '$want' ]"
e2e_check "TIME text drawn" gt "$(e2e_region_mean "$s" 0 105 80 20)" 5

# Pause menu: entry 0, then entry 1. The screen quad spans x 401-879, rows 143-577.
e2e_key Escape
s=$(e2e_wait_shot pause0 30 pause_at 0)
e2e_check "pause entry 0" e2e_is "$(e2e_best_match "$s" 401 143 478 434 "$T/menue_1a.jpg" "$T/menue_1b.jpg" "$T/menue_1c.jpg")" 0
e2e_key Down
s=$(e2e_wait_shot pause1 30 pause_at 1)
e2e_check "pause entry 1" e2e_is "$(e2e_best_match "$s" 401 143 478 434 "$T/menue_1a.jpg" "$T/menue_1b.jpg" "$T/menue_1c.jpg")" 1

e2e_key Down Return
e2e_wait_exit 20
e2e_check "exit code 0 from the pause menu" e2e_is "$E2E_RC" 0
e2e_finish
