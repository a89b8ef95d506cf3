#!/usr/bin/env bash
# Installs what is missing, builds, writes the default asset pack and starts the game on this display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ]; then
  echo "voidrun: no display (DISPLAY is not set); start it from a desktop session or an X server." >&2
  exit 1
fi
cd build/run
exec ./voidrun "$@"
