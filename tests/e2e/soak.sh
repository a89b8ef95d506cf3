#!/usr/bin/env bash
# A long scripted session in real game mode: steering, firing, pausing, render toggles, lost
# games and new ones, with asteroids spawning and exploding all along. Checks that the game
# stays up, quits cleanly, and that its resident memory does not keep growing.
#   soak.sh RUN_DIR [SECONDS=600] [DISPLAY_NUMBER=63] [MAX_GROWTH_KB=20480]
# The growth is measured from the end of a warm-up (a fifth of the run, at least 30 s) to the
# end; the samples go to $E2E_TMP/rss.log.
source "$(dirname "$0")/lib.sh" "$1"
DURATION=${2:-600}
MAX_GROWTH_KB=${4:-20480}
e2e_xserver xorg "${3:-63}"
e2e_game_dir "$E2E_TMP/game"
e2e_start "$E2E_TMP/game"
e2e_check "first frame is up" e2e_wait_frame 40

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$E2E_GPID/status" 2>/dev/null; }

# dive SECONDS: pitches down and flies ahead out of the cloud corridor until the destroyed screen
# shows (however few frames a loaded machine draws), for at most SECONDS.
dive() {
  local end=$(( $(date +%s) + $1 ))
  xdotool keydown Up
  while [ "$(date +%s)" -lt "$end" ] && [ "$(e2e_screen "$(e2e_grab poll)")" = play ]; do
    e2e_hold s 0.5
  done
  xdotool keyup Up
}

RANDOM=7
start=$(date +%s)
warmup=$(( DURATION / 5 < 30 ? 30 : DURATION / 5 ))
baseline=""
games=1 shots=0 pauses=0 alive=1 last_sample=0 last_pause=$start game_start=$start
e2e_key Return
# A slow machine may not have finished the first game by DURATION: play on until a second has
# begun (at most three times as long), since the run must cover a lost game and a new one.
while [ $(( $(date +%s) - start )) -lt "$DURATION" ] ||
      { [ "$games" = 1 ] && [ $(( $(date +%s) - start )) -lt $((3 * DURATION)) ]; }; do
  now=$(date +%s)
  kill -0 "$E2E_GPID" 2>/dev/null || { alive=0; break; }
  if [ $((now - last_sample)) -ge 10 ]; then
    echo "$((now - start)) $(rss_kb)" >> "$E2E_TMP/rss.log"
    last_sample=$now
    [ -z "$baseline" ] && [ $((now - start)) -ge "$warmup" ] && baseline=$(rss_kb)
  fi
  case $(e2e_screen "$(e2e_grab poll)") in
    destroyed|finished)
      e2e_key space; e2e_key Return; games=$((games + 1)); game_start=$(date +%s); continue ;;
    menu|pause0) e2e_key Return; continue ;;
  esac
  if [ $((now - last_pause)) -ge 45 ]; then
    e2e_key Escape; sleep 1; e2e_key Return; pauses=$((pauses + 1)); last_pause=$now
    continue
  fi
  # A game that has lasted 40 s dives out of the cloud corridor, which ends it.
  if [ $((now - game_start)) -ge 40 ]; then
    dive 40; game_start=$now
    continue
  fi
  case $((RANDOM % 10)) in
    0) e2e_hold a 0.8 ;;
    1) e2e_hold d 0.8 ;;
    2) e2e_hold w 0.4 ;;
    3) e2e_hold s 0.4 ;;
    4|5) e2e_key space space; shots=$((shots + 2)) ;;
    6|7) e2e_hold Up 1 ;;
    8) e2e_hold Down 0.6 ;;
    9) keys=(F6 F8 F10 F11 plus minus F2); e2e_key "${keys[RANDOM % 7]}" ;;
  esac
done
end_rss=$(rss_kb)
echo "  $games games, $shots shots pressed, $pauses pauses; RSS after warm-up ${baseline:-?} kB, at the end ${end_rss:-?} kB"
e2e_check "the game stayed up for $DURATION s" test "$alive" = 1
e2e_check "resident memory grew by less than $MAX_GROWTH_KB kB" \
  test "$(( ${end_rss:-0} - ${baseline:-0} ))" -lt "$MAX_GROWTH_KB"
e2e_check "more than one game played" test "$games" -gt 1

# Quit through the menus, from whatever the screen shows. The play goes on while the keys are
# sent: a hit or the countdown can end the game between the screenshot and the keys, which then
# land on another screen, so the screen is read again and the quit tried again (three times).
for attempt in 1 2 3; do
  case $(e2e_screen "$(e2e_grab final)") in
    destroyed|finished) e2e_key space; e2e_key Down Down Down Return ;;
    menu) e2e_key Down Down Down Return ;;
    pause0) e2e_key Down Down Return ;;
    *) e2e_key Escape; e2e_key Down Down Return ;;
  esac
  for _ in $(seq 1 50); do kill -0 "$E2E_GPID" 2>/dev/null || break 2; sleep 0.1; done
  echo "  still running after quit attempt $attempt"
done
e2e_wait_exit 20
e2e_check "exit code 0" e2e_is "$E2E_RC" 0
e2e_finish
