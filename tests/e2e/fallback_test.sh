#!/usr/bin/env bash
# Where game mode cannot be entered (Xvfb), the game opens a full-screen window and shows the menu.
source "$(dirname "$0")/lib.sh" "$1"
T=$E2E_RUN_DIR/textures
e2e_xserver xvfb 42
e2e_game_dir "$E2E_TMP/game"
e2e_start "$E2E_TMP/game"
e2e_check "first frame is up" e2e_wait_frame 40
menu_shown() { [ "$(e2e_screen "$1")" = menu ]; }
s=$(e2e_wait_shot menu 30 menu_shown)
e2e_check "main menu background" e2e_is "$(e2e_best_match "$s" 220 41 840 638 "$T/mainmenu.jpg" "$T/menue_1a.jpg" "$T/menue_destroyed.jpg")" 0
e2e_check "play highlighted" e2e_is "$(e2e_best_match "$s" 223 186 121 52 "$T/button_spielen_enabled.jpg" "$T/button_spielen_disabled.jpg")" 0
e2e_check "no GLEW error" bash -c "! grep -q 'Missing GL version' '$E2E_TMP/game/out.log'"
e2e_key Down Down Down Return
e2e_wait_exit 20
e2e_check "exit code 0 from the main menu" e2e_is "$E2E_RC" 0
e2e_finish
