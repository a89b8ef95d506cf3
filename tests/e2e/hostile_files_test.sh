#!/usr/bin/env bash
# Hostile files and folders at start-up: a settings file or a shader source that is a FIFO or a
# directory, a shader with a syntax error, and a working directory without the game's files.
# The game never hangs, names the file and the reason on its console, and still quits with 0.
source "$(dirname "$0")/lib.sh" "$1"
T=$E2E_RUN_DIR/textures
e2e_xserver xorg 46

# has LOG TEXT: the game's console holds a line with TEXT.
has() { grep -qF -- "$2" "$1" || { echo "  no line with '$2' in $1:"; head -5 "$1"; return 1; }; }
# followed_by LOG TEXT WORD: the line after the one with TEXT holds WORD (the compiler's log).
followed_by() { grep -A1 -F -- "$2" "$1" | tail -n 1 | grep -q -- "$3" || { echo "  no '$3' after '$2'"; return 1; }; }
# first_line LOG TEXT: the console's first line is TEXT.
first_line() { e2e_is "$(head -n 1 "$1")" "$2"; }

# game_with NAME: a fresh game directory $GAME with its own copy of the shader folder.
game_with() {
  GAME=$E2E_TMP/$1
  e2e_game_dir "$GAME"
  rm -f "$GAME/shader"
  cp -r "$E2E_RUN_DIR/shader" "$GAME/shader"
}

# menu_then_quit CASE: the main menu is up (checked by picture unless told "blank"), a few seconds
# of play, then exit through the pause menu with code 0.
menu_then_quit() {
  local c=$1 picture=${2:-menu} s
  e2e_check "$c: first frame is up (no hang)" e2e_wait_frame 40
  if [ "$picture" = menu ]; then
    s=$(e2e_shot "$c-menu")
    e2e_check "$c: main menu shown" e2e_is "$(e2e_screen "$s")" menu
  fi
  e2e_key Return; sleep 2
  e2e_check "$c: still running in play" kill -0 "$E2E_GPID"
  e2e_key Escape Down Down Return
  e2e_wait_exit 20
  e2e_check "$c: exit code 0" e2e_is "$E2E_RC" 0
}

SETTINGS_LINE='Settings file "./settings.ini" cannot be read'

game_with settings_fifo
rm -f "$GAME/settings.ini"; mkfifo "$GAME/settings.ini"
e2e_start "$GAME"
menu_then_quit settings_fifo
e2e_check "settings_fifo: named with its reason" has "$GAME/out.log" "$SETTINGS_LINE (not a regular file); using an empty game-mode string"

game_with settings_dir
rm -f "$GAME/settings.ini"; mkdir "$GAME/settings.ini"
e2e_start "$GAME"
menu_then_quit settings_dir
e2e_check "settings_dir: named with its reason" has "$GAME/out.log" "$SETTINGS_LINE (is a directory); using an empty game-mode string"

game_with shader_fifo
rm -f "$GAME/shader/enterpriseShader.frag"; mkfifo "$GAME/shader/enterpriseShader.frag"
e2e_start "$GAME"
menu_then_quit shader_fifo
e2e_check "shader_fifo: source named with its reason" has "$GAME/out.log" \
  'Shader "./shader/enterpriseShader.frag" of ENTERPRISE_SHADER cannot be read: not a regular file'
e2e_check "shader_fifo: the program's link failure named" has "$GAME/out.log" \
  'Shader program ENTERPRISE_SHADER ("./shader/enterpriseShader.vert", "./shader/enterpriseShader.frag") did not link'

game_with shader_syntax
printf '\nthis line is not GLSL ;;\n' >> "$GAME/shader/portalShader.frag"
e2e_start "$GAME"
menu_then_quit shader_syntax
e2e_check "shader_syntax: file named" has "$GAME/out.log" \
  'Shader "./shader/portalShader.frag" of PORTAL_SHADER did not compile:'
e2e_check "shader_syntax: compile log follows" followed_by "$GAME/out.log" \
  'Shader "./shader/portalShader.frag" of PORTAL_SHADER did not compile:' error
e2e_check "shader_syntax: other shaders are quiet" bash -c "! grep -q 'EARTHSHADER\|ENTERPRISE_SHADER\|SHIELDSHADER' '$GAME/out.log'"

# Started from a folder without the game's files: one line says so before any other, and the game
# carries on without them (a blank menu that still takes its keys).
GAME=$E2E_TMP/elsewhere
mkdir -p "$GAME"
ln -s "$E2E_RUN_DIR/voidrun" "$GAME/voidrun"
e2e_start "$GAME"
menu_then_quit wrong_folder blank
e2e_check "wrong_folder: named first" first_line "$GAME/out.log" \
  "The game's files are not in the working directory \"$GAME\" (no textures/, sounds/, models/ or shader/ folder)"
e2e_check "wrong_folder: said once" e2e_is "$(grep -c "The game's files" "$GAME/out.log")" 1

e2e_finish
