#!/usr/bin/env bash
# A high-resolution pack of honest files: the menu screens, the six sky faces and the planet's
# three maps at 4096x4096, upscaled from the shipped ones. The game reaches its menu promptly
# with none of them refused (each is taken at the largest texture side), plays, and quits with 0,
# its peak memory bounded.
source "$(dirname "$0")/lib.sh" "$1"
e2e_xserver xorg 65
GAME=$E2E_TMP/game
e2e_game_dir "$GAME"
e2e_copy_assets "$GAME"
bash "$E2E_SCRIPTS/hires-pack.sh" "$GAME/textures" || { echo "FAIL: cannot make the pack"; exit 1; }

e2e_start "$GAME"
e2e_check "first menu frame within 20 s of CPU" e2e_wait_frame_cpu 20
e2e_check "the main menu shows" e2e_poll 60 e2e_is_menu
e2e_check "no image refused" e2e_is "$(grep -c "refused" "$GAME/out.log")" 0
peak=$(( $(e2e_peak_kb) / 1024 ))
echo "  peak at the menu: $peak MB"
e2e_check "peak memory at the menu under 1 GB" lt "$peak" 1024

e2e_key Return
e2e_check "play shows" e2e_in_play "$(e2e_wait_shot play 60 e2e_in_play)"
e2e_check "alive in play" e2e_alive_for 3
e2e_key Escape Down Down Return
e2e_wait_exit 20
e2e_check "exit code 0" e2e_is "$E2E_RC" 0
[ "$E2E_FAILS" -eq 0 ] || cat "$GAME/out.log"
e2e_finish
