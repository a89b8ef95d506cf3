#!/usr/bin/env bash
# The first picture the game shows is its whole main menu, put up while the world still loads:
# the very picture that the main loop then draws. Both are read from the back buffer by the
# frame shim (bench/FrameShim.c): its frame 0 is the first swap of all, its frame 2 a frame of
# the main loop.
source "$(dirname "$0")/lib.sh" "$1"
SHIM=$E2E_RUN_DIR/../bench/libframeshim.so
[ -f "$SHIM" ] || { echo "FAIL: $SHIM missing (cmake --build build --target frameshim)"; exit 1; }
e2e_xserver xorg 68
GAME=$E2E_TMP/game
e2e_game_dir "$GAME"
cat > "$E2E_TMP/script" <<SCRIPT
0 shot $E2E_TMP/first.ppm
2 shot $E2E_TMP/loop.ppm
4 quit
SCRIPT
(cd "$GAME" && VOIDRUN_SCRIPT=$E2E_TMP/script LD_PRELOAD=$SHIM exec ./voidrun >"$GAME/out.log" 2>&1) &
E2E_GPID=$!
e2e_wait_exit 60
e2e_check "exit code 0" e2e_is "$E2E_RC" 0
e2e_check "first picture saved" test -s "$E2E_TMP/first.ppm"
e2e_check "the first picture is the main menu" e2e_is "$(e2e_screen "$E2E_TMP/first.ppm")" menu
differing=$(compare -metric AE "$E2E_TMP/first.ppm" "$E2E_TMP/loop.ppm" null: 2>&1)
e2e_check "the main loop draws the same picture" e2e_is "$differing" 0
[ "$E2E_FAILS" -eq 0 ] || cat "$GAME/out.log"
e2e_finish
