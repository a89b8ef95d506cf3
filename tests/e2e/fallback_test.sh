#!/usr/bin/env bash
# Where game mode cannot be entered the game opens a full-screen window and shows the menu: on
# Xvfb (no video modes at all) and on Xorg without a window manager when the server refuses the
# requested mode. There the stand-in window must take the keyboard focus itself, every time.
source "$(dirname "$0")/lib.sh" "$1"
T=$E2E_RUN_DIR/textures

play_highlighted() { e2e_best_match "$1" 223 186 121 52 "$T/button_spielen_enabled.jpg" "$T/button_spielen_disabled.jpg"; }

e2e_xserver xvfb 42
e2e_game_dir "$E2E_TMP/game"
e2e_start "$E2E_TMP/game"
e2e_check "first frame is up" e2e_wait_frame 40
menu_shown() { [ "$(e2e_screen "$1")" = menu ]; }
# menu_lit N PNG: the main menu, with play highlighted (N 0) or not (N 1).
menu_lit() { menu_shown "$2" && [ "$(play_highlighted "$2")" = "$1" ]; }
s=$(e2e_wait_shot menu 30 menu_shown)
e2e_check "main menu background" e2e_is "$(e2e_best_match "$s" 220 41 840 638 "$T/mainmenu.jpg" "$T/menue_1a.jpg" "$T/menue_destroyed.jpg")" 0
e2e_check "play highlighted" e2e_is "$(play_highlighted "$s")" 0
e2e_check "no GLEW error" bash -c "! grep -q 'Missing GL version' '$E2E_TMP/game/out.log'"
e2e_key Down Down Down Return
e2e_wait_exit 20
e2e_check "exit code 0 from the main menu" e2e_is "$E2E_RC" 0

# Xorg lists 1024x768 but refuses to switch a 1280x720 screen to it; nobody else gives a window
# the focus there. The second game on the same server must not be deaf either.
kill "$E2E_XPID"; wait "$E2E_XPID" 2>/dev/null; E2E_XPID=""
e2e_xserver xorg 51
for run in 1 2; do
  dir=$E2E_TMP/refused$run
  e2e_game_dir "$dir" "1024x768:24@60"
  e2e_start "$dir"
  e2e_check "refused $run: first frame is up" e2e_wait_frame 40
  e2e_check "refused $run: stand-in window used" grep -q 'unavailable; using a full-screen window' "$dir/out.log"
  s=$(e2e_wait_shot "refused$run-menu" 30 menu_lit 0)
  e2e_check "refused $run: main menu, play highlighted" e2e_is "$(play_highlighted "$s")" 0
  e2e_key Down
  s=$(e2e_wait_shot "refused$run-down" 30 menu_lit 1)
  e2e_check "refused $run: Down reaches the game (play no longer highlighted)" e2e_is "$(play_highlighted "$s")" 1
  e2e_key Down Down Return
  e2e_wait_exit 20
  e2e_check "refused $run: exit code 0 from the exit button" e2e_is "$E2E_RC" 0
done
e2e_finish
