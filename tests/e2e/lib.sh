# Helpers for end-to-end tests: run the real game under a virtual X server, send keys, take
# screenshots and read pixels. Source it from a *_test.sh with the run directory as $1.
set -uo pipefail

E2E_RUN_DIR=$(cd "${1:?run directory}" && pwd)
E2E_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
E2E_TMP=$(mktemp -d /tmp/voidrun-e2e.XXXXXX)
E2E_XPID=""
E2E_GPID=""
E2E_BURST_PID=""
E2E_FAILS=0
E2E_PASSES=0
export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

e2e_cleanup() {
  [ -n "$E2E_BURST_PID" ] && kill "$E2E_BURST_PID" 2>/dev/null
  [ -n "$E2E_GPID" ] && kill -9 "$E2E_GPID" 2>/dev/null
  [ -n "$E2E_XPID" ] && kill "$E2E_XPID" 2>/dev/null
  wait 2>/dev/null
  if [ "$E2E_FAILS" -eq 0 ] && [ -z "${E2E_KEEP:-}" ]; then rm -rf "$E2E_TMP"; else echo "artefacts kept in $E2E_TMP"; fi
}
trap e2e_cleanup EXIT

# e2e_game_dir DIR: a working directory for the game: the executable, shaders and asset folders of
# the run directory linked in, and a settings file of its own ("1280x720:24@60" unless given).
e2e_game_dir() {
  local dir=$1 settings=${2:-1280x720:24@60}
  mkdir -p "$dir"
  for f in voidrun shader textures sounds models; do ln -sfn "$E2E_RUN_DIR/$f" "$dir/$f"; done
  printf '%s\n' "$settings" > "$dir/settings.ini"
}

# e2e_copy_assets DIR: replaces the links of the asset folders by copies that a test may damage.
e2e_copy_assets() {
  local dir=$1
  for f in shader textures sounds models; do rm -f "$dir/$f"; cp -r "$E2E_RUN_DIR/$f" "$dir/$f"; done
}

# e2e_xserver xorg|xvfb NUM: starts a virtual X server and exports DISPLAY. E2E_DISPLAY_OFFSET
# (default 0) is added to NUM, so that several checkouts can run their tests side by side.
e2e_xserver() {
  local pidfile="$E2E_TMP/x.pid"
  DISPLAY=$(bash "$E2E_SCRIPTS/xserver.sh" "$1" "$(($2 + ${E2E_DISPLAY_OFFSET:-0}))" "$pidfile") || { echo "FAIL: no X server"; exit 1; }
  export DISPLAY
  E2E_XPID=$(cat "$pidfile")
}

# e2e_start DIR: starts the game in DIR; its output goes to DIR/out.log.
e2e_start() {
  local dir=$1
  (cd "$dir" && exec ./voidrun >"$dir/out.log" 2>&1) &
  E2E_GPID=$!
}

# _e2e_frame_up: the screen is no longer all black (the first frame is up).
_e2e_frame_up() { [ "$(e2e_mean_of_screen)" != "0" ]; }

# e2e_wait_frame SECONDS: waits up to SECONDS for the first frame.
e2e_wait_frame() {
  local limit=${1:-30} i
  for i in $(seq 1 $((limit * 2))); do
    if _e2e_frame_up; then sleep 0.5; return 0; fi
    kill -0 "$E2E_GPID" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

# e2e_game_cpu: CPU seconds used so far by the running game and its helper processes (those still
# running and those it has collected); 0 when no game runs.
e2e_game_cpu() {
  local ticks=0 c
  [ -n "$E2E_GPID" ] && [ -r "/proc/$E2E_GPID/stat" ] || { echo 0; return; }
  # The fields after the command's closing bracket: utime is the 12th, cstime the 15th.
  ticks=$(sed 's/.*) //' "/proc/$E2E_GPID/stat" 2>/dev/null | awk '{ t += $12 + $13 + $14 + $15 } END { print t + 0 }')
  for c in $(cat /proc/"$E2E_GPID"/task/*/children 2>/dev/null); do
    ticks=$((ticks + $(sed 's/.*) //' "/proc/$c/stat" 2>/dev/null | awk '{ t += $12 + $13 } END { print t + 0 }')))
  done
  awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f\n", t / hz }'
}

# e2e_wait_frame_cpu CPU_SECONDS: like e2e_wait_frame, but the deadline is CPU_SECONDS of the
# game's and its helpers' CPU (e2e_poll_cpu), so that a loaded machine, which gives them a smaller
# share, only makes the wait longer.
e2e_wait_frame_cpu() {
  if e2e_poll_cpu "$1" _e2e_frame_up; then echo "  first frame after $(e2e_game_cpu) CPU seconds"; return 0; fi
  echo "  no frame after $(e2e_game_cpu) CPU seconds"
  return 1
}

e2e_mean_of_screen() {
  import -display "$DISPLAY" -window root -colorspace gray -format '%[fx:int(mean*1000)]' info: 2>/dev/null || echo 0
}

# e2e_shot NAME: screenshot of the whole screen into $E2E_TMP/NAME.png; prints the path.
e2e_shot() {
  local out="$E2E_TMP/$1.png"
  import -display "$DISPLAY" -window root "$out" 2>/dev/null
  echo "$out"
}

# e2e_pixel PNG X Y: prints "R G B" (0-255) of one pixel.
e2e_pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:
}

# e2e_region_mean PNG X Y W H: prints the mean brightness (0-1000) of a rectangle.
e2e_region_mean() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace gray -format '%[fx:int(mean*1000)]' info:
}

# e2e_region_diff A B X Y W H: prints how much two screenshots differ in a rectangle (0-1000).
e2e_region_diff() {
  local a="$E2E_TMP/.ca.png" b="$E2E_TMP/.cb.png"
  convert "$1" -crop "$5x$6+$3+$4" +repage "$a"
  convert "$2" -crop "$5x$6+$3+$4" +repage "$b"
  compare -metric MAE "$a" "$b" null: 2>&1 | sed -E 's/.*\(([0-9.e-]+)\).*/\1/' | awk '{printf "%d\n", $1*1000}'
}

# Waiting for states: every check of something that takes time to show polls for it with a
# generous deadline instead of sleeping a fixed time, so that a slow or loaded machine only makes
# the tests take longer. Deadlines are in seconds (whole or fractional).

# e2e_poll SECONDS COMMAND...: runs COMMAND until it succeeds (status 0) or SECONDS have passed,
# at least once; its output is discarded. Gives up early once the game has ended (when one runs).
e2e_poll() {
  local end; end=$(_e2e_deadline "$1"); shift
  while :; do
    "$@" >/dev/null 2>&1 && return 0
    [ "$(date +%s%N)" -lt "$end" ] || return 1
    if [ -n "$E2E_GPID" ] && ! kill -0 "$E2E_GPID" 2>/dev/null; then
      "$@" >/dev/null 2>&1; return
    fi
    sleep 0.1
  done
}

# e2e_poll_cpu CPU_SECONDS COMMAND...: like e2e_poll, but gives up once the game and its
# helpers have used CPU_SECONDS more CPU (e2e_game_cpu) than when the wait began, or after 600 s
# of wall time (a game that hangs without using CPU): for what waits on helpers at low priority,
# which a loaded machine starves far longer than any wall-clock deadline would allow.
e2e_poll_cpu() {
  local budget=$1 from end; shift
  from=$(e2e_game_cpu); end=$(_e2e_deadline 600)
  while :; do
    "$@" >/dev/null 2>&1 && return 0
    [ "$(date +%s%N)" -lt "$end" ] || return 1
    awk -v u="$(e2e_game_cpu)" -v f="$from" -v b="$budget" 'BEGIN { exit !(u - f < b) }' || return 1
    if [ -n "$E2E_GPID" ] && ! kill -0 "$E2E_GPID" 2>/dev/null; then
      "$@" >/dev/null 2>&1; return
    fi
    sleep 0.1
  done
}

# e2e_wait_shot NAME SECONDS PREDICATE...: grabs the screen until "PREDICATE... IMAGE" holds or
# SECONDS have passed; keeps the last grab as $E2E_TMP/NAME.png and prints its path. Take the
# checks from that picture: after a time-out they show what was on the screen instead.
e2e_wait_shot() {
  local name=$1 end img; end=$(_e2e_deadline "$2"); shift 2
  while :; do
    img=$(e2e_grab ".wait-$name")
    "$@" "$img" >/dev/null 2>&1 && break
    [ "$(date +%s%N)" -lt "$end" ] || break
    if [ -n "$E2E_GPID" ] && ! kill -0 "$E2E_GPID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  convert "$img" "$E2E_TMP/$name.png" 2>/dev/null
  rm -f "$img"
  echo "$E2E_TMP/$name.png"
}

# e2e_wait_screen NAME SCREEN SECONDS: e2e_wait_shot until e2e_screen shows SCREEN (destroyed,
# finished, pause0..2, menu or play); prints the path of the picture.
e2e_wait_screen() { e2e_wait_shot "$1" "$3" e2e_screen_is "$2"; }
e2e_screen_is() { [ "$(e2e_screen "$2")" = "$1" ]; }

# e2e_stays SECONDS PREDICATE...: true when "PREDICATE... IMAGE" holds on every grab of the
# screen for SECONDS (for what must not change; at least two grabs).
e2e_stays() {
  local end img n=0; end=$(_e2e_deadline "$1"); shift
  while [ "$n" -lt 2 ] || [ "$(date +%s%N)" -lt "$end" ]; do
    img=$(e2e_grab .stays)
    "$@" "$img" || return 1
    n=$((n + 1))
  done
}

# e2e_alive_for SECONDS: true when the game is still running after SECONDS (checked every 0.1 s,
# false as soon as it has ended).
e2e_alive_for() {
  local end; end=$(_e2e_deadline "$1")
  while [ "$(date +%s%N)" -lt "$end" ]; do
    kill -0 "$E2E_GPID" 2>/dev/null || return 1
    sleep 0.1
  done
  kill -0 "$E2E_GPID" 2>/dev/null
}

# e2e_burst_start NAME [INTERVAL=0.2] [KEEP=40]: grabs the screen in the background every
# INTERVAL seconds into $E2E_TMP/NAME/<number>.miff, keeping the last KEEP grabs: for states
# that last too short to be caught by polling after the event (start it just before the event).
e2e_burst_start() {
  local dir="$E2E_TMP/$1" every=${2:-0.2} keep=${3:-40}
  mkdir -p "$dir"
  (
    n=0
    while :; do
      n=$((n + 1))
      import -display "$DISPLAY" -window root "$dir/$(printf %06d "$n").miff" 2>/dev/null
      rm -f "$dir/$(printf %06d $((n - keep))).miff"
      sleep "$every"
    done
  ) &
  E2E_BURST_PID=$!
}

# e2e_burst_stop NAME: ends the background grabs; prints the kept grabs, oldest first (without
# the newest, which the stop may have cut short).
e2e_burst_stop() {
  [ -n "$E2E_BURST_PID" ] && { kill "$E2E_BURST_PID" 2>/dev/null; wait "$E2E_BURST_PID" 2>/dev/null; }
  E2E_BURST_PID=""
  ls "$E2E_TMP/$1"/*.miff 2>/dev/null | head -n -1
}

# _e2e_deadline SECONDS: the epoch time in nanoseconds SECONDS from now.
_e2e_deadline() { echo $(( $(date +%s%N) + $(awk "BEGIN{printf \"%.0f\", $1 * 1000000000}") )); }

e2e_key() { xdotool key --delay 150 "$@"; sleep 0.4; }
e2e_hold() { xdotool keydown "$1"; sleep "$2"; xdotool keyup "$1"; sleep 0.2; }

# e2e_wait_exit SECONDS: waits for the game to end and sets E2E_RC to its exit code (124 on
# time-out, after which the game is killed). Not to be called in a subshell: only this shell can
# collect the game's exit code.
e2e_wait_exit() {
  local limit=${1:-20} i
  E2E_RC=124
  for i in $(seq 1 $((limit * 10))); do
    if ! kill -0 "$E2E_GPID" 2>/dev/null; then
      wait "$E2E_GPID"; E2E_RC=$?; E2E_GPID=""; return 0
    fi
    sleep 0.1
  done
  kill -9 "$E2E_GPID" 2>/dev/null; wait "$E2E_GPID" 2>/dev/null; E2E_GPID=""
}

# e2e_check NAME CONDITION...: records one check.
e2e_check() {
  local name=$1; shift
  if "$@"; then E2E_PASSES=$((E2E_PASSES + 1)); echo "ok: $name"
  else E2E_FAILS=$((E2E_FAILS + 1)); echo "FAIL: $name"; fi
}

e2e_finish() {
  echo "$E2E_PASSES passed, $E2E_FAILS failed"
  [ "$E2E_FAILS" -eq 0 ]
}

gt() { [ "$1" -gt "$2" ]; }
lt() { [ "$1" -lt "$2" ]; }

# e2e_mean_rgb PNG [X Y W H]: prints the mean "R G B" (0-255) of an image or of a rectangle of it.
e2e_mean_rgb() {
  local crop=()
  [ $# -ge 5 ] && crop=(-crop "$4x$5+$2+$3" +repage)
  convert "$1" "${crop[@]}" -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]' info:
}

# e2e_near "R G B" "R G B" [TOLERANCE]: true when each channel differs by at most TOLERANCE (30).
e2e_near() {
  local a=($1) b=($2) tol=${3:-30} i d
  for i in 0 1 2; do
    d=$((a[i] - b[i])); d=${d#-}
    [ "$d" -le "$tol" ] || return 1
  done
}

# e2e_like PNG X Y W H IMAGE [TOLERANCE]: the rectangle's mean colour is near the image file's.
e2e_like() {
  local got want
  got=$(e2e_mean_rgb "$1" "$2" "$3" "$4" "$5")
  want=$(e2e_mean_rgb "$6")
  e2e_near "$got" "$want" "${7:-30}" || { echo "  region $2,$3 ${4}x$5 is ($got), $(basename "$6") is ($want)"; return 1; }
}

# e2e_best_match PNG X Y W H IMAGE...: prints the 0-based index of the image that the rectangle
# looks most like (both scaled to 64x64, mean absolute error).
e2e_best_match() {
  local png=$1 x=$2 y=$3 w=$4 h=$5; shift 5
  local crop="$E2E_TMP/.crop.png" best=-1 bestErr="" i=0 err img
  convert "$png" -crop "${w}x${h}+$x+$y" +repage -resize '64x64!' "$crop"
  for img in "$@"; do
    convert "$img" -resize '64x64!' "$E2E_TMP/.ref.png"
    err=$(compare -metric MAE "$crop" "$E2E_TMP/.ref.png" null: 2>&1 | sed -E 's/ .*//')
    if [ -z "$bestErr" ] || awk "BEGIN{exit !($err < $bestErr)}"; then best=$i; bestErr=$err; fi
    i=$((i + 1))
  done
  echo "$best"
}

# e2e_is VALUE EXPECTED: equality that prints what it got.
e2e_is() { [ "$1" = "$2" ] || { echo "  got '$1', expected '$2'"; return 1; }; }

# e2e_grab NAME: like e2e_shot, but into an uncompressed $E2E_TMP/NAME.miff: quick enough to
# poll the screen several times a second.
e2e_grab() {
  local out="$E2E_TMP/$1.miff"
  import -display "$DISPLAY" -window root "$out" 2>/dev/null
  echo "$out"
}

# e2e_screen PNG: which full-screen picture is shown: destroyed, finished, pause0, pause1,
# pause2 (the pause menu with that entry highlighted), menu (the main menu) or play (none).
# The end screens and the pause menu fill the quad at x 401-879, rows 143-577 (at 1280x720).
e2e_screen() {
  local t=$E2E_RUN_DIR/textures entry name img area ref err
  convert "$1" -crop 478x434+401+143 +repage -resize '64x64!' "$E2E_TMP/.quad.png"
  convert "$1" -crop 840x638+220+41 +repage -resize '64x64!' "$E2E_TMP/.menu.png"
  for entry in destroyed:menue_destroyed.jpg:quad finished:menue_finished.jpg:quad \
               pause0:menue_1a.jpg:quad pause1:menue_1b.jpg:quad pause2:menue_1c.jpg:quad \
               menu:mainmenu.jpg:menu; do
    name=${entry%%:*}; area=${entry##*:}; img=${entry#*:}; img=${img%%:*}
    ref=$E2E_TMP/.ref-$name.png
    [ -f "$ref" ] || convert "$t/$img" -resize '64x64!' "$ref"
    err=$(compare -metric MAE "$E2E_TMP/.$area.png" "$ref" null: 2>&1 \
      | sed -E 's/.*\(([0-9.e-]+)\).*/\1/' | awk '{ printf "%d\n", $1 * 1000 }')
    [ "$err" -lt 60 ] && { echo "$name"; return 0; }
  done
  echo play
}

# e2e_in_play PNG: a frame of play: the HUD's TIME text (which needs no asset) and no menu.
e2e_in_play() { [ "$(e2e_region_mean "$1" 0 105 80 20)" -gt 5 ] && [ "$(e2e_screen "$1")" = play ]; }

# e2e_is_menu: the screen shows the main menu now.
e2e_is_menu() { [ "$(e2e_screen "$(e2e_shot menu)")" = menu ]; }

# e2e_peak_kb: the most memory the running game has held (VmHWM, kB); 0 when it is gone.
e2e_peak_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$E2E_GPID/status" 2>/dev/null || echo 0; }
