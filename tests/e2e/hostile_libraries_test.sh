#!/usr/bin/env bash
# Files whose meaning defeats the libraries that read them, swapped into a copy of the game: models
# that crash the importer, shaders that crash or flood the driver's compiler, an image that claims
# thousands of scans and one that carries gigabytes of compressed text. The game shows its menu
# promptly, names each refused file in one line, starts and plays a game, stays within about a
# gigabyte of memory and quits with 0.
source "$(dirname "$0")/lib.sh" "$1"
e2e_xserver xorg 59

SHIP=models/enterprise/enterprise.fbx
ROCK=models/asteroid/asteroid.fbx
MACROS=shader/portalShader.frag
CHAIN=shader/shieldShader.frag
SCANS=textures/planet.jpg
TEXT=textures/nebel.png

# cube OBJECTS CONNECTIONS: an ASCII FBX cube under a group node, with objects and links added.
cube() {
  printf '; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\n'
  printf 'Objects:  {\n\tGeometry: 100, "Geometry::Cube", "Mesh" {\n'
  printf '\t\tVertices: *24 { a: -1,-1,-1,1,-1,-1,1,1,-1,-1,1,-1,-1,-1,1,1,-1,1,1,1,1,-1,1,1 }\n'
  printf '\t\tPolygonVertexIndex: *24 { a: 0,1,2,-4,4,7,6,-6,0,4,5,-2,1,5,6,-3,2,6,7,-4,3,7,4,-1 }\n\t}\n'
  printf '\tModel: 200, "Model::Group", "Null" { Version: 232 }\n'
  printf '\tModel: 201, "Model::Cube", "Mesh" { Version: 232 }\n%s}\n' "$1"
  printf 'Connections:  {\n\tC: "OO", 200, 0\n\tC: "OO", 201, 200\n\tC: "OO", 100, 201\n%s}\n' "$2"
}

# An animation curve with empty key arrays (the importer reads past them).
empty_curve_model() {
  cube "$(printf '\tAnimationStack: 300, "AnimStack::T", "" { }\n\tAnimationLayer: 301, "AnimLayer::B", "" { }
\tAnimationCurveNode: 302, "AnimCurveNode::T", "" { Properties70:  { P: "d|X", "Number", "", "A",0 } }
\tAnimationCurve: 303, "AnimCurve::", "" { Default: 0 KeyVer: 4008 KeyTime: *0 { a: } KeyValueFloat: *0 { a: } }\n')" \
       "$(printf '\tC: "OO", 301, 300\n\tC: "OO", 302, 301\n\tC: "OP", 302, 201, "Lcl Translation"\n\tC: "OP", 303, 302, "d|X"\n')"
}

# A skin cluster naming a vertex far past the cube's eight (the importer aborts).
far_skin_model() {
  local m='*16 { a: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1 }'
  cube "$(printf '\tDeformer: 400, "Deformer::Skin", "Skin" { Version: 101 }
\tDeformer: 401, "SubDeformer::Cluster", "Cluster" { Version: 100 Indexes: *1 { a: 99999999 } Weights: *1 { a: 1 } Transform: %s TransformLink: %s }
\tModel: 202, "Model::Bone", "LimbNode" { Version: 232 }\n' "$m" "$m")" \
       "$(printf '\tC: "OO", 400, 100\n\tC: "OO", 401, 400\n\tC: "OO", 202, 401\n\tC: "OO", 202, 200\n')"
}

# Preprocessor macros that double 22 times: a few hundred bytes, millions of terms.
macro_shader() {
  printf '#version 120\n#define M0 x\n'
  for i in $(seq 1 22); do printf '#define M%d (M%d+M%d)\n' "$i" $((i - 1)) $((i - 1)); done
  printf 'void main() { float x = gl_FragCoord.x; gl_FragColor = vec4(M22); }\n'
}

# A 2 MB chain of sums, which the compiler walks recursively.
chain_shader() {
  printf '#version 120\nvoid main() { float x = gl_FragCoord.x; gl_FragColor = vec4(x'
  head -c 2097152 /dev/zero | tr '\0' 'x' | sed 's/x/+x/g'
  printf '); }\n'
}

# A progressive JPEG whose last scan is repeated 2000 times before its end.
many_scans_jpeg() {
  convert -size 512x256 gradient:red-blue -interlace Plane -quality 80 jpg:- | perl -e '
    local $/; my $j = <STDIN>; my $last = rindex($j, "\xFF\xDA");
    my $scan = substr($j, $last, length($j) - 2 - $last);
    print substr($j, 0, length($j) - 2), $scan x 2000, "\xFF\xD9";'
}

# A small PNG carrying 300 compressed text chunks of 8 MB each.
text_bomb_png() {
  convert -size 64x64 gradient:white-black -depth 8 png:- | perl -MCompress::Zlib -e '
    local $/; my $p = <STDIN>; my $end = rindex($p, "IEND") - 4;
    my $text = "Comment\0\0" . compress("\0" x (8 << 20), 9);
    my $chunk = pack("N", length $text) . "zTXt" . $text . pack("N", crc32("zTXt" . $text));
    print substr($p, 0, $end), $chunk x 300, substr($p, $end);'
}

make_files() {
  empty_curve_model > "$GAME/$ROCK"
  far_skin_model > "$GAME/$SHIP"
  macro_shader > "$GAME/$MACROS"
  chain_shader > "$GAME/$CHAIN"
  many_scans_jpeg > "$GAME/$SCANS"
  text_bomb_png > "$GAME/$TEXT"
}

# named KIND FILE: the game's one line refusing FILE (a shader's names its program's files).
named() { grep -m1 "^$1 .*\./$2.* refused: ." "$GAME/out.log"; }
count() { grep -c "$1" "$GAME/out.log" || true; }

run_game() {
  local ok=0 peak
  make_files
  e2e_start "$GAME"
  # The refusals come from helpers at low priority that may run to their CPU limits.
  e2e_poll_cpu 60 e2e_is_menu || { echo "  no main menu within 60 s of CPU"; tail -5 "$GAME/out.log"; ok=1; }
  for f in "Model:$SHIP" "Shader program:$MACROS" "Shader program:$CHAIN" "Image:$SCANS"; do
    named "${f%%:*}" "${f#*:}" | sed 's/^/  /' | cut -c1-160
    named "${f%%:*}" "${f#*:}" >/dev/null || { echo "  no line naming ${f#*:}"; ok=1; }
  done
  [ "$(count "$(basename $TEXT)")" = 0 ] || { echo "  the text-laden PNG was refused: its picture is sound"; ok=1; }
  e2e_key Return
  # The asteroid model is loaded with the first asteroid, a few seconds into play.
  e2e_poll_cpu 60 named Model "$ROCK" || { echo "  no line naming the asteroid's model"; ok=1; }
  named Model "$ROCK" | sed 's/^/  /'
  sleep 2
  kill -0 "$E2E_GPID" 2>/dev/null || { echo "  died in play"; tail -5 "$GAME/out.log"; E2E_GPID=""; return 1; }
  [ "$(e2e_screen "$(e2e_shot play)")" = play ] || { echo "  no game on the screen"; ok=1; }
  peak=$(e2e_peak_kb)
  [ "${peak:-0}" -lt 1200000 ] || { echo "  peak memory ${peak} kB"; ok=1; }
  for kind in Model "Shader program" Image; do
    if [ "$(count "^$kind .* refused: ")" -ne "$(count "^$kind ")" ]; then
      echo "  more than the refusal lines for $kind:"; grep "^$kind " "$GAME/out.log" | cut -c1-160; ok=1
    fi
  done
  [ "$(count ' refused: ')" = 5 ] || { echo "  not one line per file"; grep ' refused: ' "$GAME/out.log" | cut -c1-160; ok=1; }
  e2e_key Escape Down Down Return
  e2e_wait_exit 20
  [ "$E2E_RC" = 0 ] || { echo "  exit code $E2E_RC"; tail -5 "$GAME/out.log"; ok=1; }
  return $ok
}

GAME=$E2E_TMP/game
e2e_game_dir "$GAME"
e2e_copy_assets "$GAME"
e2e_check "hostile files for the importer, the compiler and the decoders" run_game
e2e_finish
