#!/usr/bin/env bash
# A short soak of the real game (about 90 seconds of scripted play); soak.sh runs the long one.
exec bash "$(dirname "$0")/soak.sh" "$1" 90 64
