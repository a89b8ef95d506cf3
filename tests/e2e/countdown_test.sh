#!/usr/bin/env bash
# Pause and resume in real game mode, and the level's countdown: time spent in the pause menu
# counts, so a game paused for most of its 120 seconds runs out of time soon after it resumes
# and shows the destroyed screen; Space then leads back to the main menu.
source "$(dirname "$0")/lib.sh" "$1"
source "$(dirname "$0")/flight.sh"
T=$E2E_RUN_DIR/textures
e2e_xserver xorg 62
e2e_game_dir "$E2E_TMP/game"
e2e_start "$E2E_TMP/game"
e2e_check "first frame is up" e2e_wait_frame 40

hud_shown() { e2e_like "$1" 395 30 190 15 "$T/shield_full.jpg" 40; }
playing() { hud_shown "$1" && [ "$(e2e_screen "$1")" = play ]; }
# moved_from A B: the scene (below the HUD) of B differs from A's.
moved_from() { [ "$(e2e_region_diff "$1" "$2" 0 130 1280 590)" -gt 3 ]; }
# same_as A B: the scene of B is A's.
same_as() { [ "$(e2e_region_diff "$1" "$2" 0 130 1280 590)" -lt 2 ]; }

# Play; Home keeps the standing ship safe from the asteroids drifting towards it.
e2e_key Return
start=$(date +%s)
e2e_key Home F10
a=$(e2e_wait_shot play-1 30 playing)
b=$(e2e_wait_shot play-2 30 moved_from "$a")
e2e_check "playing: HUD" hud_shown "$b"
e2e_check "playing: the scene moves (asteroids, clouds)" gt "$(e2e_region_diff "$a" "$b" 0 130 1280 590)" 3

# Pause: the pause menu over a still picture, for as long as we watch it.
e2e_key Escape
a=$(e2e_wait_screen pause-1 pause0 30)
e2e_check "pause menu, first entry" e2e_is "$(e2e_screen "$a")" pause0
e2e_check "paused: nothing moves" e2e_stays 2 same_as "$a"

# Resume with Enter on the first entry.
e2e_key Return
a=$(e2e_wait_shot resumed-1 30 playing)
b=$(e2e_wait_shot resumed-2 30 moved_from "$a")
e2e_check "resumed: HUD" hud_shown "$b"
e2e_check "resumed: pause menu gone" e2e_is "$(e2e_screen "$b")" play
e2e_check "resumed: the scene moves again" gt "$(e2e_region_diff "$a" "$b" 0 130 1280 590)" 3

# Pause again until the level clock is nearly out (it runs out 119 s after the start).
e2e_key Escape
e2e_wait_screen pause-2 pause0 30 >/dev/null
while [ $(( $(date +%s) - start )) -lt 110 ]; do sleep 1; done
e2e_key Return
not_paused() { [ "$(e2e_screen "$1")" != pause0 ]; }
s=$(e2e_wait_shot before-time-out 8 not_paused)
e2e_check "still playing 110 s after the start" playing "$s"
destroyed_at=""
# The level's clock is the wall clock: only the screen may come late, so the wait is long.
while [ $(( $(date +%s) - start )) -lt 300 ]; do
  s=$(e2e_grab poll)
  if [ "$(e2e_screen "$s")" = destroyed ]; then destroyed_at=$(( $(date +%s) - start )); break; fi
  sleep 0.5
done
echo "  destroyed screen ${destroyed_at:-never} s after the start"
e2e_check "time out: destroyed screen" test -n "$destroyed_at"
e2e_check "time out: not before the clock ran out" test "${destroyed_at:-0}" -ge 115

# Esc does nothing on the destroyed screen; Space leads to the main menu, from which we quit.
e2e_key Escape
e2e_check "Esc on the destroyed screen: still destroyed" e2e_stays 2 e2e_screen_is destroyed
e2e_key space
s=$(e2e_wait_screen menu menu 30)
e2e_check "main menu after Space" e2e_is "$(e2e_screen "$s")" menu
e2e_key Down Down Down Return
e2e_wait_exit 20
e2e_check "exit code 0" e2e_is "$E2E_RC" 0
e2e_finish
