#!/usr/bin/env bash
# Start-up sound: one "Loaded soundfile" line per registered sound, and the menu sound is audible.
source "$(dirname "$0")/lib.sh" "$1"
e2e_xserver xorg 43
e2e_game_dir "$E2E_TMP/game"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$E2E_TMP/audio.raw"
e2e_start "$E2E_TMP/game"
e2e_check "first frame is up" e2e_wait_frame 40
# Let the menu sound play until the capture holds enough of it (the check below).
audible() { [ "$(tr -d '\000' < "$E2E_TMP/audio.raw" 2>/dev/null | wc -c)" -gt 20000 ]; }
e2e_poll 30 audible
e2e_key Down Down Down Return
e2e_wait_exit 20
e2e_check "exit code 0" e2e_is "$E2E_RC" 0
log=$E2E_TMP/game/out.log
# The world registers "TORPEDO" a second time (a slot that lookups never reach): two lines.
for entry in explo.wav:1 bridge.mp3:1 beep1.wav:1 beep2.wav:1 shield.wav:1 torpedo.wav:2 \
             backgroundmusic.mp3:1 shield_low.wav:1 collapse.wav:1 borgvoice.wav:1 borgvoice2.wav:1; do
  f=${entry%%:*}; n=${entry##*:}
  e2e_check "load lines for $f" e2e_is "$(grep -c "^\[FMOD\] Loaded soundfile: ./sounds/$f\$" "$log")" "$n"
done
e2e_check "no sound error at start-up" bash -c "! grep -q '^\[FMOD\] Error' '$log'"
nonzero=$(tr -d '\000' < "$E2E_TMP/audio.raw" | wc -c)
e2e_check "captured audio is not silent" gt "$nonzero" 20000
e2e_finish
