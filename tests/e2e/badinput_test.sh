#!/usr/bin/env bash
# Damaged settings and asset files: the game starts, plays, and quits with 0, whatever it was given.
source "$(dirname "$0")/lib.sh" "$1"
e2e_xserver xorg 44

junk() { awk 'BEGIN { srand(7); for (i = 0; i < 6000; i++) printf "%c", int(rand() * 255) + 1 }' > "$1"; }
each() { local pattern=$1; shift; find "$GAME/$pattern" -type f | while read -r f; do "$@" "$f"; done; }
truncate_half() { local n; n=$(stat -c %s "$1"); truncate -s $((n / 2)) "$1"; }
empty() { : > "$1"; }

# damage NAME: changes the fresh game directory $GAME the way the case NAME says.
damage() {
  case $1 in
    settings_binary)   junk "$GAME/settings.ini" ;;
    settings_no_eol)   printf '1280x720:24@60' > "$GAME/settings.ini" ;;
    settings_huge)     head -c 4000000 /dev/zero | tr '\0' 'x' > "$GAME/settings.ini" ;;
    settings_missing)  rm -f "$GAME/settings.ini" ;;
    images_missing)    rm -f "$GAME"/textures/* ;;
    images_empty)      each "textures" empty ;;
    images_truncated)  each "textures" truncate_half ;;
    images_junk)       each "textures" junk ;;
    sounds_missing)    rm -f "$GAME"/sounds/* ;;
    sounds_empty)      each "sounds" empty ;;
    sounds_truncated)  each "sounds" truncate_half ;;
    sounds_junk)       each "sounds" junk ;;
    models_missing)    rm -rf "$GAME"/models/* ;;
    models_empty)      each "models" empty ;;
    models_truncated)  each "models" truncate_half ;;
    models_junk)       each "models" junk ;;
    shaders_missing)   rm -f "$GAME"/shader/* ;;
    shaders_empty)     each "shader" empty ;;
    shaders_junk)      each "shader" junk ;;
    no_audio_device)   export SDL_AUDIODRIVER=nosuchdriver ;;
  esac
}

CASES=${E2E_CASES:-"settings_binary settings_no_eol settings_huge settings_missing images_missing
  images_empty images_truncated images_junk sounds_missing sounds_empty sounds_truncated sounds_junk
  models_missing models_empty models_truncated models_junk shaders_missing shaders_empty shaders_junk
  no_audio_device"}

# The game is up once it draws (damaged images may leave the menu black: then the wait ends at
# its deadline); play has begun once the HUD's TIME text, which needs no asset, shows (the
# menus leave that corner black).
game_drawn() { [ "$(e2e_mean_of_screen)" != 0 ]; }
in_play() { [ "$(e2e_region_mean "$1" 0 105 80 20)" -gt 5 ]; }

# run_case NAME: damaged start, a few seconds of play, exit through the pause menu.
run_case() {
  local c=$1 s
  damage "$c"
  e2e_start "$GAME"
  e2e_poll 20 game_drawn || echo "  $c: nothing drawn after 20 s"
  sleep 0.5  # the first frame is up: give the game its turn to take the keyboard
  kill -0 "$E2E_GPID" 2>/dev/null || { echo "  $c: died at start-up"; tail -5 "$GAME/out.log"; E2E_GPID=""; return 1; }
  e2e_key Return
  s=$(e2e_wait_shot "$c-play" 30 in_play)
  in_play "$s" || echo "  $c: no TIME text after Return"
  e2e_alive_for 2
  kill -0 "$E2E_GPID" 2>/dev/null || { echo "  $c: died in play"; tail -5 "$GAME/out.log"; E2E_GPID=""; return 1; }
  e2e_key Escape Down Down Return
  e2e_wait_exit 20
  [ "$E2E_RC" = 0 ] || { echo "  $c: exit code $E2E_RC"; tail -5 "$GAME/out.log"; return 1; }
}

for c in $CASES; do
  GAME=$E2E_TMP/$c
  e2e_game_dir "$GAME"
  e2e_copy_assets "$GAME"
  saved_audio=$SDL_AUDIODRIVER
  e2e_check "$c" run_case "$c"
  export SDL_AUDIODRIVER=$saved_audio
done
e2e_finish
