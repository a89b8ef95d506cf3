#!/usr/bin/env bash
# Hostile images in place of the game's own: files of a few hundred bytes that claim huge pictures
# (JPEG, PNG, BMP), FIFOs, a JPEG of 20,000 scans and a PNG of a thousand text chunks that inflate
# to gigabytes. The game reaches its menu promptly without a huge allocation, names each refused
# file once, loads the PNG's picture, plays, and quits with 0.
source "$(dirname "$0")/lib.sh" "$1"
e2e_xserver xorg 47
GAME=$E2E_TMP/game
e2e_game_dir "$GAME"
e2e_copy_assets "$GAME"
T=$GAME/textures

# patch FILE OFFSET BYTES: overwrites bytes (printf escapes) in place.
patch() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# JPEG: the frame header (SOF0 of a 3-component picture) says 60000 x 60000.
sof=$(LC_ALL=C grep -obUaP '\xFF\xC0\x00\x11\x08' "$T/explosion.jpg" | head -1 | cut -d: -f1)
[ -n "$sof" ] || { echo "FAIL: no frame header in explosion.jpg"; exit 1; }
patch "$T/explosion.jpg" $((sof + 5)) '\xEA\x60\xEA\x60'
# PNG: IHDR width and height 100000.
patch "$T/wurmloch.png" 16 '\x00\x01\x86\xA0\x00\x01\x86\xA0'
# BMP: width and height 30000.
patch "$T/Halo.bmp" 18 '\x30\x75\x00\x00\x30\x75\x00\x00'
# JPEG: 20,000 empty scans before the end marker, each one a pass over the whole picture.
python3 - "$T/earth-cloud.jpg" <<'EOF'
import sys
path = sys.argv[1]
jpeg = open(path, 'rb').read()
assert jpeg.endswith(b'\xff\xd9')
scan = b'\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00'
open(path, 'wb').write(jpeg[:-2] + scan * 20000 + jpeg[-2:])
EOF
# PNG: a thousand compressed text chunks after the header chunk, 8 MB each once inflated.
python3 - "$T/nebel.png" <<'EOF'
import struct, sys, zlib
path = sys.argv[1]
png = open(path, 'rb').read()
text = b'Comment\0\0' + zlib.compress(b'a' * 7900000, 9)
chunk = struct.pack('>I', len(text)) + b'zTXt' + text + struct.pack('>I', zlib.crc32(b'zTXt' + text))
open(path, 'wb').write(png[:33] + chunk * 1000 + png[33:])
EOF
# FIFOs: one loaded at start-up (lens flare), one for every torpedo fired.
rm -f "$T/HardGlow.bmp" "$T/particle.bmp"
mkfifo "$T/HardGlow.bmp" "$T/particle.bmp"

declare -A WANT=(
  [./textures/explosion.jpg]="60000x60000 pixels is over the 8192-a-side limit"
  [./textures/wurmloch.png]="100000x100000 pixels is over the 8192-a-side limit"
  [./textures/Halo.bmp]="30000x30000 pixels is over the 8192-a-side limit"
  [./textures/HardGlow.bmp]="not a regular file"
  [./textures/earth-cloud.jpg]="JPEG file has more than 256 scans"
)

# peak_mb: the game's peak resident memory so far, in MB (99999 when the game is gone).
peak_mb() {
  local mb
  mb=$(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$E2E_GPID/status" 2>/dev/null)
  echo "${mb:-99999}"
}

# named_once PATH REASON: out.log holds exactly one line naming PATH, with REASON.
named_once() {
  local n
  n=$(grep -cF "Image $1 refused:" "$GAME/out.log")
  [ "$n" = 1 ] || { echo "  $n lines name $1"; return 1; }
  grep -qF "Image $1 refused: $2" "$GAME/out.log" || { echo "  reason for $1: $(grep -F "Image $1 " "$GAME/out.log")"; return 1; }
}

e2e_start "$GAME"
e2e_check "first menu frame within 20 s of CPU" e2e_wait_frame_cpu 20
for f in "${!WANT[@]}"; do e2e_check "start-up names $f once" named_once "$f" "${WANT[$f]}"; done
e2e_check "peak memory at the menu under 1 GB" lt "$(peak_mb)" 1024
e2e_check "PNG of a thousand text chunks loads" e2e_is "$(grep -cF "Image ./textures/nebel.png" "$GAME/out.log")" 0

# Play and fire: each torpedo asks for the FIFO trail texture again (shots 200 ms apart at least).
e2e_key Return
e2e_wait_shot play 60 e2e_in_play >/dev/null
e2e_key space
sleep 1
e2e_key space
e2e_check "torpedo trail FIFO named" e2e_poll 20 grep -qF "Image ./textures/particle.bmp refused:" "$GAME/out.log"
e2e_check "alive in play" e2e_alive_for 1
e2e_check "torpedo trail FIFO named once" named_once ./textures/particle.bmp "not a regular file"
for f in "${!WANT[@]}"; do e2e_check "still one line for $f" named_once "$f" "${WANT[$f]}"; done
e2e_check "peak memory in play under 1 GB" lt "$(peak_mb)" 1024

e2e_key Escape Down Down Return
e2e_wait_exit 20
e2e_check "exit code 0" e2e_is "$E2E_RC" 0
[ "$E2E_FAILS" -eq 0 ] || cat "$GAME/out.log"
e2e_finish
