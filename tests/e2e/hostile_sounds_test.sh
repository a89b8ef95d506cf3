#!/usr/bin/env bash
# Hostile sound files in place of the game's own: a WAV declaring 1 Hz, a FIFO, 60 MB of ADPCM,
# ten minutes of music. The menu still comes up promptly, each refused file is named with its
# reason, the long music plays from disk without costing its decoded size, and quit exits 0.
source "$(dirname "$0")/lib.sh" "$1"
e2e_xserver xorg 48
game=$E2E_TMP/game
e2e_game_dir "$game"
e2e_copy_assets "$game"

# explo.wav: 16-bit mono PCM at 1 Hz with 50 000 bytes of data (2.2 GB at the mixer's rate).
python3 - "$game/sounds/explo.wav" <<'EOF'
import struct, sys
data = bytes(50000)
hdr = b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVE' + b'fmt ' + \
      struct.pack('<IHHIIHH', 16, 1, 1, 1, 2, 2, 16) + b'data' + struct.pack('<I', len(data))
open(sys.argv[1], 'wb').write(hdr + data)
EOF
# beep2.wav: 60 MB of IMA ADPCM (mono, 22.05 kHz), about 1 GB once decoded; a sparse file.
python3 - "$game/sounds/beep2.wav" <<'EOF'
import struct, sys
size = 60 << 20
hdr = b'RIFF' + struct.pack('<I', 36 + size) + b'WAVE' + b'fmt ' + \
      struct.pack('<IHHIIHH', 16, 0x11, 1, 22050, 11100, 512, 4) + b'data' + struct.pack('<I', size)
with open(sys.argv[1], 'wb') as f:
    f.write(hdr)
    f.truncate(len(hdr) + size)
EOF
# beep1.wav: a FIFO that nobody writes to.
rm -f "$game/sounds/beep1.wav"
mkfifo "$game/sounds/beep1.wav"
# backgroundmusic.mp3: ten minutes of a tone (a WAV under the MP3 name: content decides).
music=$game/sounds/backgroundmusic.mp3
if command -v sox >/dev/null; then
  sox -n -r 44100 -c 2 -b 16 -t wav "$music" synth 600 sine 220 vol 0.5
else
  python3 - "$music" <<'EOF'
import math, struct, sys
frames = 44100 * 600
one = b''.join(struct.pack('<hh', int(16000 * math.sin(2 * math.pi * 220 * i / 44100)),
                           int(16000 * math.sin(2 * math.pi * 220 * i / 44100))) for i in range(44100))
f = open(sys.argv[1], 'wb')
f.write(b'RIFF' + struct.pack('<I', 36 + frames * 4) + b'WAVE' + b'fmt ' +
        struct.pack('<IHHIIHH', 16, 1, 2, 44100, 44100 * 4, 4, 16) + b'data' + struct.pack('<I', frames * 4))
for _ in range(600): f.write(one)
EOF
fi

export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$E2E_TMP/audio.raw"
e2e_start "$game"
# The 1 Hz WAV once held the first frame back by 16 s of a quiet machine.
e2e_check "first frame within 12 s of CPU" e2e_wait_frame_cpu 12
e2e_check "main menu shown" e2e_is "$(e2e_screen "$(e2e_wait_screen menu menu 30)")" menu

# Play: the ten-minute music starts from disk. The 1 Hz WAV once took 2.2 GB at load; the
# bound is loose enough for sanitizer builds (the stream's own cost is a unit test's matter).
e2e_key Return
e2e_wait_shot play 60 e2e_in_play >/dev/null
sleep 3
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$E2E_GPID/status" 2>/dev/null || echo 0)
echo "  peak resident memory while playing: ${hwm} kB"
e2e_check "peak memory under 1 GB" lt "${hwm:-0}" 1048576
e2e_key Escape
e2e_key Down Down Return
e2e_wait_exit 20
e2e_check "exit code 0" e2e_is "$E2E_RC" 0

log=$game/out.log
e2e_check "1 Hz WAV: error line" grep -q '^\[FMOD\] Error! (6) ' "$log"
e2e_check "1 Hz WAV: named with its reason" grep -qx 'Sound ./sounds/explo.wav refused: sample rate 1 Hz' "$log"
e2e_check "60 MB ADPCM: named with its reason" \
  grep -qE '^Sound ./sounds/beep2.wav refused: decodes to [0-9.]+ MB, more than 48 MB$' "$log"
e2e_check "FIFO: error line" grep -q '^\[FMOD\] Error! (5) ' "$log"
e2e_check "FIFO: named with its reason" grep -qx 'Sound ./sounds/beep1.wav refused: not a regular file' "$log"
e2e_check "long music loaded" grep -qx '\[FMOD\] Loaded soundfile: ./sounds/backgroundmusic.mp3' "$log"
e2e_check "other sounds loaded" grep -qx '\[FMOD\] Loaded soundfile: ./sounds/torpedo.wav' "$log"
nonzero=$(tr -d '\000' < "$E2E_TMP/audio.raw" | wc -c)
e2e_check "captured audio is not silent" gt "$nonzero" 20000
e2e_finish
