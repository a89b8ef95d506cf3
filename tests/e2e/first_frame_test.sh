#!/usr/bin/env bash
# On a clean start the first picture the game shows is its whole main menu, put up while the
# world still loads: the very picture that the main loop then draws. When a file of the
# start-up is refused (an image, a sample or a stream), the world loads first and its line
# comes before any picture. Pictures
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

# A refused file of each kind that loads after the menu's pictures: its line comes first.
while read -r name file line; do
  e2e_game_dir "$E2E_TMP/$name"
  e2e_copy_assets "$E2E_TMP/$name"
  if [ "$name" = missing-image ]; then
    rm "$E2E_TMP/$name/$file"
  else
    printf 'not a sound at all' > "$E2E_TMP/$name/$file"
  fi
  run_case "$name"
  e2e_check "$name: exit code 0" e2e_is "$E2E_RC" 0
  e2e_check "$name: the refused file is named before the first picture" \
    before "$E2E_TMP/$name/out.log" "$line" first-picture
  e2e_check "$name: the first picture is the main menu" e2e_is "$(e2e_screen "$E2E_TMP/$name-first.ppm")" menu
done <<'CASES'
missing-image textures/planet.jpg Image ./textures/planet.jpg refused
bad-hud-sample sounds/shield_low.wav Sound ./sounds/shield_low.wav refused
bad-world-sample sounds/buzz.wav Sound ./sounds/buzz.wav refused
bad-world-stream sounds/showdown.mp3 Sound ./sounds/showdown.mp3 refused
CASES
[ "$E2E_FAILS" -eq 0 ] || cat "$E2E_TMP"/*/out.log
e2e_finish
