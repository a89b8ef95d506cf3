# Flying the ship in the end-to-end tests: reads the HUD (speed bar, enemy energy bar) from the
# screen and holds keys, keeping an estimate of how far the camera has flown along -z.
# Source it after lib.sh. Speeds are in the ship's units (0 to 50); the camera covers
# 30 world units per second per unit of speed whatever the frame rate, so distance is the
# integral of the speed read from the HUD over wall-clock time.

FL_V=0        # speed shown by the last sample
FL_T=0        # wall-clock time at which the last sample's grab began (seconds; 0: none yet)
FL_TM=0       # the middle of that grab, the time the estimate takes the HUD as read
FL_Z=0        # estimated camera z (negative ahead of the start)
FL_E=0        # length in pixels of the enemy energy bar (0 before the showdown)
FL_UP=0       # Up held
FL_DOWN=0     # Down held
FL_FPS=10     # frame rate measured by fl_fly_to_portal
FL_GIVE_UP=$(( $(date +%s) + 480 ))  # after this time fl_sample fails, which ends every loop
FL_LOG=${FL_LOG:-/dev/null}
FL_CROP=400x140+0+0  # what each sample grabs (WxH+X+Y; empty: the whole screen), kept in FL_SHOT
FL_SHOT=""           # the picture of the last sample

# fl_give_up_in SECONDS: fl_sample fails from SECONDS from now on (a stage of a test sets its own).
fl_give_up_in() { FL_GIVE_UP=$(( $(date +%s) + $1 )); }

fl_now() { date +%s.%N; }
fl_calc() { awk "BEGIN{print ($*)}"; }  # (in brackets: a bare > in print is a redirection)
fl_cmp() { awk "BEGIN{exit !($*)}"; }

# fl_row_px FILE X Y W KIND [X Y W KIND]...: for each group of four, the length in pixels of a
# HUD bar that starts at X on row Y (W pixels looked at): the end of the run of bar-coloured
# pixels that begins there (gaps of up to 4 pixels allowed). The lengths come on one line, from
# one read of FILE that cuts out all the rows at once.
#   KIND fwd: the forward speed bar (green to yellow); back: the backward one (red to orange);
#   energy: the enemy energy bar (green); shield: the shield bar (blue).
fl_row_px() {
  local f=$1 rows=() kinds=""
  shift
  while [ $# -ge 4 ]; do
    rows+=(\( -clone 0 -crop "$3x1+$1+$2" +repage \))
    kinds="$kinds $4"
    shift 4
  done
  convert "$f" "${rows[@]}" -delete 0 -background black -append -depth 8 txt:- 2>/dev/null |
    awk -F'[(),:]' -v kinds="$kinds" '
    BEGIN { n = split(kinds, kind, " ") }
    NR > 1 { x = $1 + 1; y = $2 + 1; r = $4; g = $5; b = $6; m = (r > g) ? r : g; k = kind[y]; hit = 0
      if (k == "fwd" && m > 100 && g >= r - 10 && g > b + 40) hit = 1
      if (k == "back" && m > 100 && r > g + 20 && r > b + 60) hit = 1
      if (k == "energy" && g > r + 50 && g > b + 50) hit = 1
      if (k == "shield" && b > r + 60 && b > 120) hit = 1
      if (hit && x - last[y] <= 4) last[y] = x }
    END { for (i = 1; i <= n; ++i) printf "%d%s", last[i], (i < n ? " " : "\n") }'
}

# fl_sample: grabs FL_CROP of the screen into FL_SHOT, reads speed and enemy energy and
# advances the z estimate; fails once FL_GIVE_UP (epoch seconds) has passed. FL_T is when the
# grab began; the estimate uses FL_TM, the middle of the grab, as the time the HUD was read
# (a grab takes up to a second on a loaded machine).
fl_sample() {
  local f="$E2E_TMP/.hud.miff" t t1 v fwd back crop=()
  [ "$(date +%s)" -lt "$FL_GIVE_UP" ] || return 1
  [ -n "$FL_CROP" ] && crop=(-crop "$FL_CROP" +repage)
  t=$(fl_now)
  import -display "$DISPLAY" -window root "${crop[@]}" "$f" 2>/dev/null || return 1
  t1=$(fl_now)
  FL_SHOT=$f
  read -r fwd back FL_E < <(fl_row_px "$f" 45 37 200 fwd 45 37 200 back 75 105 310 energy)
  read -r v FL_TM FL_Z < <(awk -v t="$t" -v t1="$t1" -v fwd="${fwd:-0}" -v back="${back:-0}" -v v0="$FL_V" -v z="$FL_Z" \
      -v tm0="$FL_TM" -v first="$([ "$FL_T" = 0 ] && echo 1)" 'BEGIN {
    v = (back > fwd) ? -back / 3.8 : fwd / 3.8; tm = (t + t1) / 2
    if (!first) z -= 30 * (v0 + v) / 2 * (tm - tm0)
    printf "%s %.3f %s\n", v, tm, z }')
  FL_T=$t; FL_V=$v
  echo "t=$t v=$v z=$FL_Z e=$FL_E up=$FL_UP down=$FL_DOWN" >> "$FL_LOG"
}

fl_keys() {  # fl_keys UP DOWN: which arrow keys are held
  [ "$1" = 1 ] && [ "$FL_UP" = 0 ] && xdotool keydown Up
  [ "$1" = 0 ] && [ "$FL_UP" = 1 ] && xdotool keyup Up
  [ "$2" = 1 ] && [ "$FL_DOWN" = 0 ] && xdotool keydown Down
  [ "$2" = 0 ] && [ "$FL_DOWN" = 1 ] && xdotool keyup Down
  FL_UP=$1; FL_DOWN=$2
}

# fl_set_speed TARGET [STOP_WHEN]: holds Up or Down until the speed has passed TARGET, then
# holds both (the speed then stays). Returns early (status 2) when the shell condition
# STOP_WHEN holds after a sample.
fl_set_speed() {
  local target=$1 stop=${2:-false}
  fl_sample
  if fl_cmp "$FL_V < $target"; then
    fl_keys 1 0
    while fl_sample && fl_cmp "$FL_V < $target - 0.2"; do eval "$stop" && return 2; done
  else
    fl_keys 0 1
    while fl_sample && fl_cmp "$FL_V > $target + 0.2"; do eval "$stop" && return 2; done
  fi
  fl_keys 1 1
}

# fl_keep_speed LO HI: brings the speed into [LO, HI] and leaves both arrow keys held (the speed
# then stays). A sample shows the game as it was when the grab began, and reading it takes up to
# seconds on a loaded machine, while the speed moves 0.5 per frame: a key held until a sample
# shows the target overshoots by far. So the speed changes in timed pulses of one key, with both
# keys held in between, and each pulse is sized from what the one before it did. Fails when the
# speed is still outside after 30 pulses (or when fl_sample fails). Returns early (status 2)
# when the shell condition STOP_WHEN holds after a sample.
fl_keep_speed() {
  local lo=$1 hi=$2 stop=${3:-false} mid pulse=0.2 rate="" before change n
  mid=$(fl_calc "($lo + $hi) / 2")
  fl_keys 1 1
  fl_sample || return 1
  for n in $(seq 1 30); do
    eval "$stop" && return 2
    fl_cmp "$FL_V >= $lo && $FL_V <= $hi" && return 0
    [ -n "$rate" ] && pulse=$(fl_calc "(d = ($FL_V - $mid) / $rate) < 0 ? -d : d")
    pulse=$(fl_calc "$pulse < 2 ? $pulse : 2")
    before=$FL_V
    if fl_cmp "$FL_V < $lo"; then fl_keys 1 0; else fl_keys 0 1; fi
    sleep "$pulse"
    fl_keys 1 1
    fl_sample || return 1
    # Speed units per second of pulse; a pulse that changed nothing doubles the next one.
    change=$(fl_calc "($FL_V - $before) / $pulse"); change=${change#-}
    if fl_cmp "$change > 0.5"; then rate=$change; else rate=""; pulse=$(fl_calc "$pulse * 2"); fi
  done
  fl_cmp "$FL_V >= $lo && $FL_V <= $hi"
}

# fl_release: lets go of both arrow keys (the ship then slows down to 0 by itself).
fl_release() { fl_keys 0 0; }

fl_in_showdown() { [ "$FL_E" -ge 150 ]; }

# fl_on_approach: called once by fl_fly_to_portal when it slows down for the portal (a test may
# define its own, e.g. to start watching the screen closely).
fl_on_approach() { :; }

# fl_fly_to_portal SECONDS: flies straight ahead through the portal at z -64000 (a box 300 deep
# just beyond it) within the level's 120 s. Speed changes go by frames (0.5 a frame) and
# distance by time, so the plan rests on the frame rate, measured over the climb to full speed
# (into FL_FPS). It cruises at full speed and brakes down to the approach speed, at which one
# frame moves the camera 60: under the box's depth even when the frame rate drops to a fifth.
# The braking distance is planned for 3/4 of the measured frame rate (grabbing the screen
# closely from the braking on slows the game), and the braking starts at a time worked out from
# the last sample, not at the next sample, which on a loaded machine comes seconds and
# thousands of units later. Turns round when the estimate has clearly passed the portal.
# Returns 0 once the showdown has begun (the enemy energy bar shows); FL_SHOT is then the
# first sample that showed it.
fl_fly_to_portal() {
  local limit=$1 start t_up fps=0 approach brake zb left prev gap=0 turn=0
  local lo=-64000 hi=-64300 margin=2500
  start=$(fl_now)
  fl_sample || return 1
  t_up=$(fl_now)
  fl_keys 1 0
  # The climb: every sample on the way gives the frames drawn since Up went down.
  while fl_sample && ! fl_in_showdown && fl_cmp "$FL_V < 49"; do
    fl_cmp "$FL_V > 2" && fps=$(fl_calc "$FL_V / 0.5 / ($FL_TM - $t_up)")
  done
  fl_keys 1 1
  fl_in_showdown && return 0
  fl_cmp "$fps > 0" || fps=25
  approach=$(fl_calc "int(2 * (2 * $fps < 50 ? 2 * $fps : 50)) / 2")
  fl_cmp "$approach < 3" && approach=3
  FL_FPS=$fps
  # From 50 down to the approach speed: 2 * (50 - approach) frames at (50 + approach) / 2.
  brake=$(fl_calc "30 * (50 + $approach) / 2 * 2 * (50 - $approach) / (0.75 * $fps)")
  zb=$(fl_calc "$lo + $brake + $margin")
  echo "frame rate ~$fps, approach speed $approach, braking at z=$zb" | tee -a "$FL_LOG"
  # Cruise: brakes when the point is nearer than one and a half of the longest time between
  # samples, after sleeping until the time the last sample gives for it.
  while :; do
    left=$(fl_calc "($FL_Z - ($zb)) / (30 * ($FL_V > 1 ? $FL_V : 1)) - ($(fl_now) - $FL_TM)")
    if fl_cmp "$left < 1.5 * $gap + 0.3"; then
      fl_cmp "$left > 0" && sleep "$left"
      break
    fi
    prev=$FL_TM
    fl_sample || return 1
    fl_in_showdown && return 0
    gap=$(fl_calc "(g = $FL_TM - $prev) > $gap ? g : $gap")
  done
  # Down (first, then the test's close watch) until the speed has come within what it loses in
  # one sample's time of the approach speed (a sample shows it late), then timed pulses into
  # the approach speed's range. A game fast enough reaches the box at full speed.
  if fl_cmp "$approach < 50"; then
    fl_keys 0 1
    echo "braking (estimate z=$FL_Z at the last sample)" >> "$FL_LOG"
    fl_on_approach
    fl_set_speed "$(fl_calc "$approach + 0.5 * $fps * $gap")" fl_in_showdown
  else
    fl_on_approach
  fi
  while fl_cmp "$(fl_now) - $start < $limit"; do
    fl_in_showdown && return 0
    fl_keep_speed "$(fl_calc "$approach - 1.5")" "$(fl_calc "$approach + 1.5")" fl_in_showdown
    while fl_sample && ! fl_in_showdown; do
      fl_cmp "$(fl_now) - $start > $limit" && return 1
      fl_cmp "$FL_V > 0 && $FL_Z < $hi - $margin" && break
      fl_cmp "$FL_V < 0 && $FL_Z > $lo + $margin" && break
    done
    fl_in_showdown && return 0
    # Passed the box without arriving: turn round, a little slower each time.
    turn=$((turn + 1))
    approach=$(fl_calc "int(2 * -($approach) * 0.8) / 2")
    echo "turning round ($turn) at z=$FL_Z, speed now $approach" | tee -a "$FL_LOG"
  done
  return 1
}

# fl_torpedoes PNG: how many torpedo icons the HUD shows (0 to 3); PNG holds at least the
# top 890x65 pixels of the screen.
fl_torpedoes() {
  local k n=0 r
  for k in 0 1 2; do
    r=$(convert "$1" -crop "35x38+$((705 + 50 * k))+25" +repage -format '%[fx:int(255*mean.r)]' info: 2>/dev/null)
    [ "${r:-0}" -gt 35 ] && n=$((n + 1))
  done
  echo "$n"
}

# fl_settle: with both arrow keys let go, waits until the HUD shows the ship at rest (the speed
# decays by 0.25 a frame to exactly 0). The wait follows the game: it fails only when the speed
# has not come closer to 0 for 30 s (or when fl_sample fails).
fl_settle() {
  local best="" since a
  fl_keys 0 0
  since=$(date +%s)
  while fl_sample; do
    a=${FL_V#-}
    fl_cmp "$a == 0" && return 0
    if [ -z "$best" ] || fl_cmp "$a < $best"; then best=$a; since=$(date +%s); fi
    [ $(( $(date +%s) - since )) -lt 30 ] || return 1
  done
  return 1
}

# fl_halt: stops the ship: a timed press of the opposite arrow key takes off about half the
# speed (0.5 a frame at about FL_FPS frames a second; at most 2 s, as the frame rate may have
# risen since it was measured), then fl_settle lets the rest decay.
fl_halt() {
  fl_keys 0 0
  fl_sample || return 1
  fl_brake
  fl_settle
}

# fl_brake: the timed press of fl_halt for the speed of the last sample, without waiting.
fl_brake() {
  if fl_cmp "$FL_V > 2 || $FL_V < -2"; then
    if fl_cmp "$FL_V > 0"; then fl_keys 0 1; else fl_keys 1 0; fi
    sleep "$(fl_calc "(d = 0.5 * $FL_V / (0.5 * $FL_FPS)) < 0 ? (-d < 2 ? -d : 2) : (d < 2 ? d : 2)")"
  fi
  fl_keys 0 0
}

# fl_move DISTANCE: from a standstill, moves the ship about DISTANCE world units ahead (behind
# when negative) and stops it again: fl_keep_speed brings it to a speed (up to 12); the speed
# is held as long as the distance left needs, less what the decay to a standstill will cover
# (60 v^2 / fps: 4 v frames at half the speed, at the frame rate FL_FPS measured before the
# flight). Speed changes go by frames and distance by seconds, so a frame rate that has
# changed since makes the distance wrong: check where the ship ended up.
fl_move() {
  local d=$1 a v z0 hold lo hi
  a=${d#-}
  v=$(fl_calc "(v = $a / 500) < 3 ? 3 : (v > 12 ? 12 : v)")
  lo=$(fl_calc "$v - 1.5"); hi=$(fl_calc "$v + 1.5")
  fl_cmp "$d < 0" && { lo=$(fl_calc "-($v + 1.5)"); hi=$(fl_calc "-($v - 1.5)"); }
  z0=$FL_Z
  fl_keep_speed "$lo" "$hi" || { fl_settle; return 1; }
  v=${FL_V#-}
  hold=$(fl_calc "(h = ($a - (($FL_Z - $z0) < 0 ? $z0 - $FL_Z : $FL_Z - $z0) - 60 * $v * $v / $FL_FPS) / (30 * $v) - ($(fl_now) - $FL_T)) < 0 ? 0 : h")
  echo "move $d: speed $FL_V at ~$FL_FPS frames/s, held ${hold}s more" >> "$FL_LOG"
  sleep "$hold"
  fl_settle
}
