#!/usr/bin/env bash
# Starts a virtual X server and prints its display name; stop it with: kill $(cat <pidfile>).
#   xserver.sh xorg|xvfb DISPLAY_NUMBER PIDFILE
# Xorg with the dummy driver has real video modes (game mode works); Xvfb does not.
set -euo pipefail
kind=$1; num=$2; pidfile=$3
here=$(cd "$(dirname "$0")" && pwd)
log=/tmp/voidrun-x$num.log
rm -f /tmp/.X$num-lock /tmp/.X11-unix/X$num
if [ "$kind" = xorg ]; then
  Xorg :$num -config "$here/xorg-dummy.conf" -noreset -nolisten tcp -logfile "$log" >/dev/null 2>&1 &
else
  Xvfb :$num -screen 0 1280x720x24 -nolisten tcp >"$log" 2>&1 &
fi
echo $! > "$pidfile"
for _ in $(seq 1 100); do
  if xdpyinfo -display :$num >/dev/null 2>&1; then echo ":$num"; exit 0; fi
  sleep 0.1
done
echo "could not start $kind on :$num (see $log)" >&2
exit 1
