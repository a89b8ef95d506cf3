#!/usr/bin/env bash
# Faults of the machine, one row each: helpers stopped or killed from outside, helpers starved by
# busy processes, a file-size limit, an open-file limit, a closed standard output. In each the
# game reaches its menu and play, names no file, and says at most one line more than a normal run.
source "$(dirname "$0")/lib.sh" "$1"
e2e_xserver xorg 72
GAME=$E2E_TMP/game
e2e_game_dir "$GAME"
HOGS=()

# start_game PREFIX...: starts the game in $GAME behind PREFIX (a wrapper such as prlimit, or
# nothing); its output goes to $GAME/out.log.
start_game() {
  (cd "$GAME" && exec "$@" ./voidrun >"$GAME/out.log" 2>&1) &
  E2E_GPID=$!
}
start_closed_stdout() {
  (cd "$GAME" && exec ./voidrun 1>&- 2>"$GAME/out.log") &
  E2E_GPID=$!
}

# signal_helpers SIGNAL: sends SIGNAL to the game's helpers as soon as they have started.
signal_helpers() {
  local end children
  end=$(_e2e_deadline 10)
  while [ "$(date +%s%N)" -lt "$end" ]; do
    children=$(pgrep -P "$E2E_GPID" | tr '\n' ' ')
    if [ "$(echo $children | wc -w)" -ge 2 ]; then kill "-$1" $children; return 0; fi
    sleep 0.02
  done
  echo "  no helpers seen"
}

hogs_start() {
  local i
  for i in $(seq 12); do (while :; do :; done) & HOGS+=($!); done
}
hogs_stop() {
  [ ${#HOGS[@]} -gt 0 ] && { kill "${HOGS[@]}" 2>/dev/null; wait "${HOGS[@]}" 2>/dev/null; }
  HOGS=()
}
trap 'hogs_stop; e2e_cleanup' EXIT

# Lines of this run's output that a normal run does not print.
new_lines() { grep -vxF -f "$E2E_TMP/normal.log" "$GAME/out.log" | grep -c .; }

stop_game() {
  kill -9 "$E2E_GPID" 2>/dev/null
  wait "$E2E_GPID" 2>/dev/null
  E2E_GPID=""
}

# row NAME START [ACTION] [LINE]: starts the game with START, runs ACTION right after, then checks
# the menu, play, no file named and at most one new line. With LINE, the machine lacks what the
# pictures need (a file-size limit below a picture's size): the game says LINE once instead of
# showing the menu's pictures, and plays on.
row() {
  local name=$1 start=$2 action=${3:-true} line=${4:-} began shot seconds
  began=$(date +%s%N)
  $start
  $action
  if [ -z "$line" ]; then
    shot=$(e2e_wait_screen "$name-menu" menu 120)
    seconds=$(( ($(date +%s%N) - began) / 1000000 ))
    echo "  $name: menu after $seconds ms"
    e2e_check "$name: the main menu" e2e_is "$(e2e_screen "$shot")" menu
  else
    e2e_check "$name: says what the machine lacks" e2e_poll 120 grep -q "$line" "$GAME/out.log"
    e2e_check "$name: the first frame" e2e_wait_frame 60
  fi
  e2e_key Return
  shot=$(e2e_wait_screen "$name-play" play 60)
  e2e_check "$name: play" e2e_is "$(e2e_screen "$shot")" play
  e2e_check "$name: still running" e2e_alive_for 2
  stop_game
  hogs_stop
  [ "$name" = normal ] && cp "$GAME/out.log" "$E2E_TMP/normal.log"
  grep -vxF -f "$E2E_TMP/normal.log" "$GAME/out.log" | sed 's/^/    | /'
  e2e_check "$name: no file named" bash -c "! grep -q 'refused' '$GAME/out.log'"
  e2e_check "$name: at most one line more than a normal run" lt "$(new_lines)" 2
}

row normal start_game
row stopped-helpers start_game "signal_helpers STOP"
row killed-helpers start_game "signal_helpers KILL"
hogs_start
row starved-helpers start_game
row file-size-100k "start_game prlimit --fsize=100000" true "file-size limit is too small"
row file-size-2m "start_game prlimit --fsize=2000000" true "file-size limit is too small"
row open-files-64 "start_game prlimit --nofile=64"
row open-files-80 "start_game prlimit --nofile=80"
row closed-stdout start_closed_stdout
e2e_finish
