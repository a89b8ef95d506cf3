# Shared by the start-up measurements (sourced): one start of a program, timed from just before
# its exec to the end of its first buffer swap by the bench's swap shim (bench/SwapShim.c).
# Needs DISPLAY; sets LIBGL_ALWAYS_SOFTWARE and a silent sound driver, as the bench plays.
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

# startup_once EXE ASSETS TMP [MODE]: runs EXE in a fresh directory under TMP holding links to the
# asset folders of the run directory ASSETS and a settings.ini with MODE (1280x720:24@60); prints
# the first-frame time in ms (empty when no frame came within 10 s). STARTUP_PIN, when set, is a
# CPU list for taskset: the program runs on those CPUs only.
startup_once() {
  local exe=$1 assets=$2 d pid f
  d=$(mktemp -d -p "$3")
  ln -s "$exe" "$d/program"
  for f in shader textures sounds models; do ln -s "$assets/$f" "$d/$f"; done
  echo "${4:-1280x720:24@60}" > "$d/settings.ini"
  local pin=()
  [ -n "${STARTUP_PIN:-}" ] && pin=(taskset -c "$STARTUP_PIN")
  # taskset runs first, without the shim: the shim takes the log's name from the environment of
  # the first process that loads it.
  (cd "$d" && exec "${pin[@]}" env VOIDRUN_SWAP_LOG="$d/swaps.log" VOIDRUN_LAUNCH_US=$EPOCHREALTIME \
     LD_PRELOAD="$STARTUP_SHIM" ./program >"$d/out.log" 2>&1) &
  pid=$!
  for _ in $(seq 1 200); do grep -q first_frame "$d/swaps.log" 2>/dev/null && break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  awk '/^first_frame_ms/ { print $2 }' "$d/swaps.log"
}

# startup_median FILE WHICH: the median of the second column of FILE's lines whose first is WHICH.
startup_median() {
  awk -v w="$2" '$1 == w { print $2 }' "$1" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR) printf "%.0f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; else printf "-" }'
}

# startup_begin NAME FILE...: the set-up of a start-up measurement script called NAME: each FILE
# must exist (else it is named and the script ends), $tmp is a new scratch directory removed at
# exit, and without DISPLAY an Xorg dummy server (display BENCH_DISPLAY, 29) runs until exit.
startup_begin() {
  local name=$1 f
  shift
  for f in "$@"; do
    [ -e "$f" ] || { echo "$name: $f missing (cmake --build ${BUILD_DIR:-build} --target voidrun rundir barestart swapshim)" >&2; exit 1; }
  done
  tmp=$(mktemp -d "/tmp/voidrun-$name.XXXXXX")
  startup_xpid=""
  trap '[ -n "$startup_xpid" ] && kill "$startup_xpid" 2>/dev/null; rm -rf "$tmp"' EXIT
  if [ -z "${DISPLAY:-}" ]; then
    DISPLAY=$(bash scripts/xserver.sh xorg "${BENCH_DISPLAY:-29}" "$tmp/x.pid")
    export DISPLAY
    startup_xpid=$(cat "$tmp/x.pid")
  fi
}

# startup_table ROUNDS TMP TITLE LABEL_A EXE_A ASSETS_A LABEL_B EXE_B ASSETS_B RATIO_LABEL: ROUNDS
# alternating starts of A and B (startup_once), then a table: TITLE, the median of each, and B / A.
startup_table() {
  local rounds=$1 tmp=$2 title=$3 i cpus
  for i in $(seq 1 "$rounds"); do
    echo "a $(startup_once "$5" "$6" "$tmp")" >> "$tmp/times"
    echo "b $(startup_once "$8" "$9" "$tmp")" >> "$tmp/times"
  done
  local a b
  a=$(startup_median "$tmp/times" a)
  b=$(startup_median "$tmp/times" b)
  cpus=$(nproc); [ -n "${STARTUP_PIN:-}" ] && cpus="CPUs ${STARTUP_PIN}"
  echo "$title (${rounds} alternating runs, ${cpus}; medians in ms)"
  printf '  %-56s %12s\n' "$4" "$a" "$7" "$b" "${10}" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { if (a > 0 && b > 0) printf "%.2f", b / a; else print "-" }')"
}
