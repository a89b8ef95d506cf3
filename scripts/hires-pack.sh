#!/usr/bin/env bash
# Turns a copy of the asset pack's textures folder into a high-resolution pack of honest files:
# the menu screens, the six sky faces and the planet's three maps upscaled to 4096x4096, in place.
#   scripts/hires-pack.sh TEXTURES_DIR
# Needs ImageMagick's convert; exits non-zero naming the first file it cannot upscale.
set -euo pipefail
dir=$1
for f in mainmenu.jpg menue_1a.jpg menue_1b.jpg menue_1c.jpg menue_destroyed.jpg menue_finished.jpg \
         sky_front.png sky_back.png sky_left.png sky_right.png sky_top.png sky_bottom.png \
         earth-day.jpg earth-night.jpg earth-cloud.jpg; do
  convert "$dir/$f" -resize '4096x4096!' -quality 92 "$dir/$f" || { echo "hires-pack: cannot upscale $f" >&2; exit 1; }
done
