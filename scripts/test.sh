#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Without a display it starts its own
# virtual X server (Xorg with the dummy driver) for the tests and stops it afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
started=""
if [ -z "${DISPLAY:-}" ]; then
  pidfile=$(mktemp)
  DISPLAY=$(bash scripts/xserver.sh xorg "$((91 + ${E2E_DISPLAY_OFFSET:-0}))" "$pidfile")
  export DISPLAY
  started=$pidfile
fi
cleanup() { [ -n "$started" ] && kill "$(cat "$started")" 2>/dev/null || true; }
trap cleanup EXIT
export LIBGL_ALWAYS_SOFTWARE=1
cd build
# Tests take CTest slots by their PROCESSORS property (an end-to-end game takes two), so on 8
# cores three games run side by side and on 2 cores one at a time; those that time themselves
# run alone. TEST_JOBS sets another number of slots.
jobs=${TEST_JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}
ctest --output-on-failure -j"$jobs" "$@"
