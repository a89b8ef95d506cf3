#!/usr/bin/env bash
# Folders of valid images that are slow or costly to decode (scripts/slow_folder.py): 16-bit
# grey-and-alpha interlaced noise at 4096x4096, flat 16-bit RGBA at 4096x4096, and 1600x1600
# RGBA noise that together passes the texture total. Each folder reaches the menu with every line
# about a refused start-up image before it and none twice, then plays and quits with 0. The time to the
# menu and the game's peak are reported; the bound asserted is one that load cannot break (the
# folder's budget is CPU time of the helpers, which a loaded machine stretches).
source "$(dirname "$0")/lib.sh" "$1"
e2e_xserver xorg 81
MENU_BOUND=${FOLDER_MENU_BOUND:-300}

for kind in grey16 flat16 mid; do
  echo "folder of $kind images"
  GAME=$E2E_TMP/$kind
  e2e_game_dir "$GAME"
  e2e_copy_assets "$GAME"
  python3 "$E2E_SCRIPTS/slow_folder.py" "$kind" "$GAME" || { echo "FAIL: cannot make the folder"; exit 1; }
  images=$(find "$GAME/textures" "$GAME/models" -name '*.jpg' -o -name '*.png' -o -name '*.bmp' | wc -l)

  start=$(date +%s%N)
  e2e_start "$GAME"
  e2e_check "$kind: the menu within $MENU_BOUND s" e2e_wait_frame "$MENU_BOUND"
  echo "  menu after $(( ($(date +%s%N) - start) / 1000000 )) ms, game peak $(( $(e2e_peak_kb) / 1024 )) MB"
  refused=$(grep -c " refused: " "$GAME/out.log")
  named=$(grep " refused: " "$GAME/out.log" | sed 's/ refused: .*//' | sort | uniq -d | wc -l)
  echo "  $refused of $images images refused"
  e2e_check "$kind: no image named twice" e2e_is "$named" 0
  e2e_check "$kind: at most one line an image" lt "$refused" "$((images + 1))"
  case $kind in
    grey16) e2e_check "$kind: the start-up's decoding time runs out" grep -q "CPU time that the start-up gives to decoding" "$GAME/out.log" ;;
    mid) e2e_check "$kind: images past the texture total refused" grep -q "past the game's total" "$GAME/out.log" ;;
  esac

  e2e_key Return
  e2e_check "$kind: alive in play" e2e_alive_for 3
  # Images first loaded in play (the asteroid's) may be refused then; none of the start-up's.
  late=$(grep " refused: " "$GAME/out.log" | tail -n +"$((refused + 1))" | grep -c -e "/textures/" -e "/enterprise/")
  e2e_check "$kind: no start-up image refused after the menu" e2e_is "$late" 0
  e2e_key Escape Down Down Return
  e2e_wait_exit 30
  e2e_check "$kind: exit code 0" e2e_is "$E2E_RC" 0
  [ "$E2E_FAILS" -eq 0 ] || tail -5 "$GAME/out.log"
  rm -rf "$GAME"  # a gigabyte or more of pictures
done
e2e_finish
