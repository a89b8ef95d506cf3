#!/usr/bin/env bash
# Shaders that are slow only as the game draws them. One the check can see (the hull, slow past
# pixel 64 of the screen) compiles safely, so it does not hold the menu back; its check's draw
# refuses it with one line at the first frame of play, which comes within seconds; Esc and
# quitting work. One slow only inside the camera's range (the hull, while the camera is within
# 39000 of the path's x, not at the range's ends) is refused the same way, its first frame of play
# within seconds. One the check cannot see (the planet, slow for 10 s of every 30 s of the game's
# clock, never at the times the check tries) makes slow frames of play; the frame watchdog then
# drops it with one line, and play, Esc and SIGTERM work again.
source "$(dirname "$0")/lib.sh" "$1"
e2e_xserver xorg 66

has_once() { e2e_is "$(grep -cF -- "$2" "$1")" 1 || { echo "  in $1:"; head -5 "$1"; return 1; }; }
now() { date +%s.%N; }
# within SECONDS START: less than SECONDS have passed since START.
within() { awk -v l="$1" -v s="$2" -v n="$(now)" 'BEGIN { exit !(n - s < l) }'; }

# game_with NAME: a fresh game directory $GAME with its own shader folder.
game_with() {
  GAME=$E2E_TMP/$1
  e2e_game_dir "$GAME"
  rm -f "$GAME/shader"
  cp -r "$E2E_RUN_DIR/shader" "$GAME/shader"
}

# elapsed START: seconds since START.
elapsed() { awk -v s="$1" -v n="$(now)" 'BEGIN { printf "%.1f", n - s }'; }

# refused_at_first_play NAME: enters play from the menu; the first frame of play comes within 8 s
# of the CPU of the game and its helpers, shows play, and the hull is refused with one line; Esc
# then shows the pause menu.
refused_at_first_play() {
  local name=$1 s
  e2e_key Return
  play_up() { e2e_screen_is play "$(e2e_grab "$name-poll")"; }
  e2e_check "$name: first frame of play within 8 s of CPU" e2e_poll_cpu 8 play_up
  s=$(e2e_wait_screen "$name-play" play 30)
  e2e_check "$name: play shown" e2e_is "$(e2e_screen "$s")" play
  e2e_check "$name: refused with one line at the first frame of play" has_once "$GAME/out.log" "$REFUSED"
  e2e_key Escape
  s=$(e2e_wait_screen "$name-pause" pause0 20)
  e2e_check "$name: Esc shows the pause menu" e2e_is "$(e2e_screen "$s")" pause0
}

# The shipped shaders' time to the menu, the yardstick of this machine and its load.
game_with shipped
START=$(now)
e2e_start "$GAME"
e2e_wait_screen shipped-menu menu 60 >/dev/null
BASE=$(elapsed "$START")
echo "  shipped shaders: main menu after $BASE s"
e2e_key Down Down Down Return
e2e_wait_exit 20

# The hull's fragment stage spins 65,535 rounds per pixel right of pixel 64: nothing in a 16-pixel
# test draw, about 80 s a frame in the game's.
game_with fragcoord
cat > "$GAME/shader/enterpriseShader.frag" <<'GLSL'
#version 120
uniform sampler2D tex;
varying vec2 texCoord;
void main() {
  float a = texture2D(tex, texCoord).r;
  if (gl_FragCoord.x > 64.0) {
    for (int i = 0; i < 65535; ++i) a = sin(a * 1.0001 + float(i));
  }
  gl_FragColor = vec4(vec3(a), 1.0);
}
GLSL
START=$(now)
e2e_start "$GAME"
s=$(e2e_wait_screen fragcoord-menu menu 40)
# It compiles as fast as the shipped one: the menu comes no later than with the shipped shaders
# (a loaded machine stretches both), and nothing is said yet.
REFUSED='Shader program ENTERPRISE_SHADER ("./shader/enterpriseShader.vert", "./shader/enterpriseShader.frag") refused: it took too long to compile, link and draw as the game draws it; drawn without it'
e2e_check "fragcoord: main menu within 1.5 times the shipped shaders' time plus 3 s" within "$(awk -v b="$BASE" 'BEGIN { print 1.5 * b + 3 }')" "$START"
e2e_check "fragcoord: main menu shown" e2e_is "$(e2e_screen "$s")" menu
e2e_check "fragcoord: nothing refused before play" bash -c "! grep -q ENTERPRISE_SHADER '$GAME/out.log'"
# Play at once: the first frame waits for the rest of its check (in a helper at low priority,
# which a loaded machine starves: the wait is judged by CPU, not by the clock).
refused_at_first_play fragcoord
e2e_key Down Down Return
e2e_wait_exit 20
e2e_check "fragcoord: exit code 0" e2e_is "$E2E_RC" 0

# The hull's fragment stage spins only while the camera is within 39000 of x = 0, as it always is
# in play: the ends of the camera's range (x = +-40000) do not show it, the points inside do.
game_with inside
cp "$(dirname "$0")/hull_camera_band.frag" "$GAME/shader/enterpriseShader.frag"
e2e_start "$GAME"
s=$(e2e_wait_screen inside-menu menu 40)
e2e_check "inside: main menu shown" e2e_is "$(e2e_screen "$s")" menu
# Likewise; unchecked, the frame takes 4-60 s.
refused_at_first_play inside
kill -TERM "$E2E_GPID"
e2e_wait_exit 20
e2e_check "inside: SIGTERM ends the game (143)" e2e_is "$E2E_RC" 143

# The planet's vertex stage spins only for 10 s of every 30 s of the game's clock: every time the
# check tries lies on a multiple of 30 s, so it cannot see it.
game_with clock
cat > "$GAME/shader/earthShader.vert" <<'GLSL'
#version 120
uniform vec3 LightPos;
uniform int TIME_FROM_INIT;
varying vec2 surfaceCoord;
varying vec3 normalEye;
varying vec3 lightDir;
void main() {
  float a = gl_Vertex.x;
  float phase = mod(float(TIME_FROM_INIT), 30000.0);
  if (phase > 10000.0 && phase < 20000.0) {
    for (int i = 0; i < 12000; ++i) a = sin(a * 1.0001 + float(i));
  }
  surfaceCoord = gl_MultiTexCoord0.st;
  normalEye = normalize(gl_NormalMatrix * gl_Vertex.xyz);
  lightDir = normalize(LightPos);
  gl_Position = ftransform() + vec4(a * 1e-20);
}
GLSL
e2e_start "$GAME"
s=$(e2e_wait_screen clock-menu menu 40)
e2e_check "clock: main menu shown" e2e_is "$(e2e_screen "$s")" menu
e2e_check "clock: passes the check" bash -c "! grep -q EARTHSHADER '$GAME/out.log'"
e2e_key Return
e2e_check "clock: dropped with one line once it slows a frame" \
  e2e_poll 120 grep -q 'Shader program EARTHSHADER dropped: its draws took' "$GAME/out.log"
e2e_check "clock: named once" has_once "$GAME/out.log" 'Shader program EARTHSHADER dropped: its draws took'
s=$(e2e_wait_screen clock-play play 20)
e2e_check "clock: play goes on" e2e_is "$(e2e_screen "$s")" play
e2e_key Escape
s=$(e2e_wait_screen clock-pause pause0 10)
e2e_check "clock: Esc shows the pause menu" e2e_is "$(e2e_screen "$s")" pause0
e2e_key Return
e2e_check "clock: play resumes" e2e_is "$(e2e_screen "$(e2e_wait_screen clock-resumed play 10)")" play
kill -TERM "$E2E_GPID"
e2e_wait_exit 10
e2e_check "clock: SIGTERM ends the game at once (143)" e2e_is "$E2E_RC" 143

e2e_finish
