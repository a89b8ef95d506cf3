#!/usr/bin/env bash
# On a clean start the first picture the game shows is its whole main menu, put up while the
# world still loads: the very picture that the main loop then draws. When a file of the
# start-up is refused, the world loads first and its line comes before any picture. Pictures
# and a mark at the first swap come from the frame shim (bench/FrameShim.c): its frame 0 is the
# first swap of all, its frame 2 a frame of the main loop.
source "$(dirname "$0")/lib.sh" "$1"
SHIM=$E2E_RUN_DIR/../bench/libframeshim.so
[ -f "$SHIM" ] || { echo "FAIL: $SHIM missing (cmake --build build --target frameshim)"; exit 1; }
e2e_xserver xorg 68

# run_case NAME: runs the game in $E2E_TMP/NAME to its fourth frame, with the first picture and
# a frame of the main loop saved, and "first-picture" printed at the first swap.
run_case() {
  cat > "$E2E_TMP/$1.script" <<SCRIPT
0 say first-picture
0 shot $E2E_TMP/$1-first.ppm
2 shot $E2E_TMP/$1-loop.ppm
4 quit
SCRIPT
  (cd "$E2E_TMP/$1" && VOIDRUN_SCRIPT=$E2E_TMP/$1.script LD_PRELOAD=$SHIM exec ./voidrun >out.log 2>&1) &
  E2E_GPID=$!
  e2e_wait_exit 60
}
# before LOG FIRST SECOND: FIRST's line comes before SECOND's in LOG.
before() {
  local a b
  a=$(grep -n -m1 -F -- "$2" "$1" | cut -d: -f1)
  b=$(grep -n -m1 -F -- "$3" "$1" | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ] || { echo "  not '$2' before '$3' in $1"; return 1; }
}

e2e_game_dir "$E2E_TMP/clean"
run_case clean
e2e_check "clean: exit code 0" e2e_is "$E2E_RC" 0
e2e_check "clean: the first picture is the main menu" e2e_is "$(e2e_screen "$E2E_TMP/clean-first.ppm")" menu
differing=$(compare -metric AE "$E2E_TMP/clean-first.ppm" "$E2E_TMP/clean-loop.ppm" null: 2>&1)
e2e_check "clean: the main loop draws the same picture" e2e_is "$differing" 0
# The alert is one of the world's own sounds.
e2e_check "clean: the menu shows before the world loads" \
  before "$E2E_TMP/clean/out.log" first-picture "Loaded soundfile: ./sounds/alert.wav"

e2e_game_dir "$E2E_TMP/refused"
e2e_copy_assets "$E2E_TMP/refused"
rm "$E2E_TMP/refused/textures/planet.jpg"
run_case refused
e2e_check "refused: exit code 0" e2e_is "$E2E_RC" 0
e2e_check "refused: the world's refused image is named before the first picture" \
  before "$E2E_TMP/refused/out.log" "Image ./textures/planet.jpg refused" first-picture
e2e_check "refused: the first picture is the main menu" e2e_is "$(e2e_screen "$E2E_TMP/refused-first.ppm")" menu
[ "$E2E_FAILS" -eq 0 ] || cat "$E2E_TMP"/*/out.log
e2e_finish
