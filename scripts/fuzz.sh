#!/usr/bin/env bash
# Fuzzes the game's readers of untrusted files (images, FBX models, sounds, the settings file)
# and of the model importer's answer from its helper process with libFuzzer, ASan and UBSan for a bounded time each, seeded from the default asset pack.
#   scripts/fuzz.sh [TARGET=all] [SECONDS=60]     TARGET: image, fbx, modelanswer, sound, settings or all
# Builds with clang into build-fuzz (VOIDRUN_FUZZ=ON). Each target's corpus, last log and findings
# (crash-*, timeout-*, oom-*, leak-*) go to fuzz-findings/<target>/, kept between runs and ignored
# by git. Replay one finding: build-fuzz/tests/untrusted/fuzz/<target>_fuzz fuzz-findings/<target>/crash-...
# Exits non-zero when a run left a new finding. By hand only: not part of the tests or CI.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-fuzz
out=$root/fuzz-findings
all_targets=(image fbx modelanswer sound settings)
which=${1:-all}
seconds=${2:-60}
case $which in
  all) targets=("${all_targets[@]}") ;;
  image | fbx | modelanswer | sound | settings) targets=("$which") ;;
  *) echo "usage: scripts/fuzz.sh [image|fbx|modelanswer|sound|settings|all] [seconds]" >&2; exit 2 ;;
esac
[[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || { echo "seconds must be a positive number" >&2; exit 2; }

# The game's own packages, then clang with the libFuzzer and sanitizer runtimes (on Debian
# bookworm: clang and libclang-rt-14-dev), installed when a test program cannot be linked.
bash scripts/install-deps.sh || exit 1
links_fuzzer() {
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
    clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null >/dev/null 2>&1
}
if ! links_fuzzer; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang >/dev/null || exit 1
  major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  links_fuzzer || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "libclang-rt-$major-dev" >/dev/null
  links_fuzzer || { echo "clang cannot link a libFuzzer program" >&2; exit 1; }
fi

echo "== building the fuzz targets into $build"
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOIDRUN_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null || exit 1
cmake --build "$build" -j"$(nproc)" --target assets "${targets[@]/%/_fuzz}" >"$build/fuzz-build.log" 2>&1 ||
  { tail -n 30 "$build/fuzz-build.log"; exit 1; }
pack=$build/run

# Seeds: the asset pack's own files, cut down to a few kilobytes, in every layout the game reads.
seed_image() {
  local dir=$1 src=$pack/textures
  for f in "$src"/torp.jpg "$src"/borgLogo.jpg "$src"/particle.bmp; do cp "$f" "$dir/"; done
  local pic=$dir/.pic.png
  convert "$src/blitz1.png" -resize 16x16! "$pic"
  convert "$pic" -quality 80 "$dir/small.jpg"
  convert "$pic" -interlace JPEG "$dir/progressive.jpg"
  convert "$pic" -colorspace Gray "$dir/grey.jpg"
  convert "$pic" -colorspace CMYK "$dir/cmyk.jpg"
  convert "$pic" -alpha off "PNG24:$dir/rgb.png"
  convert "$pic" "PNG32:$dir/rgba.png"
  convert "$pic" "PNG8:$dir/palette.png"
  convert "$pic" -depth 16 "PNG64:$dir/deep.png"
  convert "$pic" -colorspace Gray "PNG:$dir/grey.png"
  convert "$pic" -alpha off "BMP3:$dir/rgb.bmp"
  convert "$pic" -type TrueColorAlpha "BMP:$dir/rgba.bmp"
  convert "$pic" -colors 16 -type Palette "BMP3:$dir/palette.bmp"
  rm -f "$pic"
  # A top-down BMP: the same file with its height negated.
  python3 - "$dir/rgb.bmp" "$dir/topdown.bmp" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
height = struct.unpack_from("<i", data, 22)[0]
struct.pack_into("<i", data, 22, -height)
open(sys.argv[2], "wb").write(data)
EOF
}

seed_sound() {
  local dir=$1 src=$pack/sounds/beep1.wav
  sox "$src" -r 22050 -c 1 -b 16 "$dir/mono16.wav" trim 0 0.05
  sox "$src" -r 8000 -c 1 -b 8 "$dir/mono8.wav" trim 0 0.05
  sox "$src" -r 48000 -c 2 -b 24 "$dir/stereo24.wav" trim 0 0.02
  sox "$src" -r 44100 -c 2 -b 32 -e floating-point "$dir/float32.wav" trim 0 0.02
  sox "$src" -r 11025 -c 1 -b 64 -e floating-point "$dir/float64.wav" trim 0 0.02
  sox "$src" -r 44100 -c 6 -b 16 "$dir/six.wav" trim 0 0.01
  sox "$src" -r 22050 -c 1 -e ima-adpcm "$dir/ima.wav" trim 0 0.05
  sox "$src" -r 22050 -c 2 -e ms-adpcm "$dir/ms.wav" trim 0 0.05
  # MP3 is read frame by frame, so the head of a file is a shorter file.
  head -c 6000 "$pack/sounds/bridge.mp3" >"$dir/head.mp3"
}

seed_fbx() {
  local dir=$1
  cp "$pack/models/asteroid/asteroid.fbx" "$pack/models/enterprise/enterprise.fbx" "$dir/"
  # A small ASCII file in the layout the game loads: a group node with one triangle mesh below it.
  cat >"$dir/triangle.fbx" <<'FBX'
; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
Objects:  {
	Geometry: 10, "Geometry::Tri", "Mesh" {
		Vertices: *9 {
			a: 0,0,0,1,0,0,0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
		LayerElementUV: 0 {
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: *6 {
				a: 0,0,1,0,0,1
			}
			UVIndex: *3 {
				a: 0,1,2
			}
		}
		Layer: 0 {
			LayerElement:  {
				Type: "LayerElementUV"
				TypedIndex: 0
			}
		}
	}
	Model: 20, "Model::Tri", "Mesh" {
	}
	Model: 30, "Model::Group", "Null" {
	}
	Material: 40, "Material::Skin", "" {
	}
	Texture: 50, "Texture::Skin", "" {
		FileName: "skin.jpg"
		RelativeFilename: "skin.jpg"
	}
}
Connections:  {
	C: "OO",10,20
	C: "OO",40,20
	C: "OP",50,40, "DiffuseColor"
	C: "OO",20,30
	C: "OO",30,0
}
FBX
  # A binary file with one triangle's geometry, its arrays stored plain and deflated.
  python3 - "$dir/triangle-binary.fbx" <<'EOF'
import struct, sys, zlib
def prop(code, value):
    if code == "S":
        return b"S" + struct.pack("<I", len(value)) + value
    if code == "L":
        return b"L" + struct.pack("<q", value)
    if code == "I":
        return b"I" + struct.pack("<i", value)
    kind, items, deflate = value
    raw = struct.pack("<%d%s" % (len(items), kind), *items)
    body = zlib.compress(raw) if deflate else raw
    return code.encode() + struct.pack("<III", len(items), 1 if deflate else 0, len(body)) + body
def record(at, name, props=(), children=()):
    plist = b"".join(prop(c, v) for c, v in props)
    head = 13 + len(name)
    body = plist
    offset = at + head + len(plist)
    kids = b""
    for child in children:
        kid = child(offset + len(kids))
        kids += kid
    if children:
        kids += b"\0" * 13
    end = at + head + len(body) + len(kids)
    return struct.pack("<III", end, len(props), len(plist)) + bytes([len(name)]) + name + body + kids
def rec(name, props=(), children=()):
    return lambda at: record(at, name, props, children)
top = [
    rec(b"FBXHeaderExtension", (), [rec(b"FBXVersion", [("I", 7400)])]),
    rec(b"Objects", (), [
        rec(b"Geometry", [("L", 10), ("S", b"Tri\0\x01Geometry"), ("S", b"Mesh")], [
            rec(b"Vertices", [("d", ("d", [0, 0, 0, 1, 0, 0, 0, 1, 0], False))]),
            rec(b"PolygonVertexIndex", [("i", ("i", [0, 1, -3], True))]),
        ]),
        rec(b"Model", [("L", 20), ("S", b"Tri\0\x01Model"), ("S", b"Mesh")]),
        rec(b"Model", [("L", 30), ("S", b"Group\0\x01Model"), ("S", b"Null")]),
    ]),
    rec(b"Connections", (), [
        rec(b"C", [("S", b"OO"), ("L", 10), ("L", 20)]),
        rec(b"C", [("S", b"OO"), ("L", 20), ("L", 30)]),
        rec(b"C", [("S", b"OO"), ("L", 30), ("L", 0)]),
    ]),
]
data = b"Kaydara FBX Binary  \0\x1a\0" + struct.pack("<I", 7400)
for r in top:
    data += r(len(data))
data += b"\0" * 13
open(sys.argv[1], "wb").write(data)
EOF
}

# Seeds: answers in the importing child's format (untrusted/ModelAnswer.cpp): a triangle, a textured
# quad with normals and texture coordinates, a mesh with nothing in it, and a refusal.
seed_modelanswer() {
  python3 - "$1" <<'EOF'
import struct, sys
def text(s):
    return struct.pack("<I", len(s)) + s
def mesh(name, verts, normals, uvs, indices, quads, texture):
    flags = (1 if normals else 0) | (2 if uvs else 0) | (4 if quads else 0)
    body = text(name) + struct.pack("<IB", len(verts) // 3, flags)
    for arr in (verts, normals, uvs):
        body += struct.pack("<%df" % len(arr), *arr)
    return body + struct.pack("<I%dI" % len(indices), len(indices), *indices) + text(texture)
def answer(meshes):
    return b"VRMI" + struct.pack("<II", 0, len(meshes)) + b"".join(meshes)
tri = mesh(b"Tri", [0, 0, 0, 1, 0, 0, 0, 1, 0], [], [], [0, 1, 2], False, b"")
quad = mesh(b"Hull", [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0], [0, 0, 1] * 4,
            [0, 0, 1, 0, 1, 1, 0, 1], [0, 1, 2, 3], True, b"hull.jpg")
empty = mesh(b"", [], [], [], [], False, b"")
seeds = {"triangle": answer([tri]), "quad": answer([quad]), "both": answer([tri, quad, empty]),
         "refusal": b"VRMI" + struct.pack("<I", 1) + text(b"FBX-DOM unsupported")}
for name, data in seeds.items():
    open("%s/%s.bin" % (sys.argv[1], name), "wb").write(data)
EOF
}

seed_settings() {
  local dir=$1
  cp "$pack/settings.ini" "$dir/" 2>/dev/null || cp settings.ini "$dir/"
  printf '800x600:24@60\r\nsecond line\n' >"$dir/crlf.ini"
  printf '1024x768\033[2J\302\233\n' >"$dir/controls.ini"
}

# Largest input tried per target (bytes): enough for the seeds' layouts, small enough to be fast.
max_len() {
  case $1 in
    image) echo 65536 ;;
    fbx) echo 65536 ;;
    modelanswer) echo 65536 ;;
    sound) echo 32768 ;;
    settings) echo 1024 ;;
  esac
}

status=0
summary=()
for t in "${targets[@]}"; do
  seeds=$build/seeds/$t
  dir=$out/$t
  rm -rf "$seeds"; mkdir -p "$seeds" "$dir/corpus"
  "seed_$t" "$seeds" || { echo "$t: could not write the seeds" >&2; exit 1; }
  before=$(ls "$dir" | grep -cE '^(crash|timeout|oom|leak)-')
  echo "== $t: fuzzing for $seconds s ($(ls "$seeds" | wc -l) seeds, corpus $(ls "$dir/corpus" | wc -l) inputs)"
  # Fork mode goes on past a finding, so one run can report several. UBSan's reports count as
  # crashes. A single allocation over 1 GB is reported as a finding (no file of ours needs one).
  # The game's console lines (standard output) are dropped; the sanitizers write to standard error.
  unwind=1
  [ "$t" = image ] && unwind=0  # the leak suppression must see DevIL's own frames
  ( cd "$dir" &&
    ASAN_OPTIONS=fast_unwind_on_malloc=$unwind \
    LSAN_OPTIONS=suppressions=$root/tests/untrusted/fuzz/lsan.supp \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/tests/untrusted/fuzz/${t}_fuzz" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -malloc_limit_mb=1024 \
      -max_len="$(max_len "$t")" -close_fd_mask=1 -artifact_prefix="$dir/" -print_final_stats=1 \
      corpus "$seeds" >"$dir/log" 2>&1 )
  rc=$?
  runs=$(grep -oE '^#[0-9]+' "$dir/log" | tail -n 1 | tr -d '#')
  findings=$(ls "$dir" | grep -E '^(crash|timeout|oom|leak)-' || true)
  after=$(printf '%s' "$findings" | grep -c . || true)
  line="$t: ${runs:-0} runs, exit $rc, $((after - before)) new finding(s), $after in all"
  summary+=("$line")
  [ "$after" -gt "$before" ] && status=1
  [ "$rc" -ne 0 ] && [ "$after" -eq "$before" ] && { status=1; tail -n 20 "$dir/log"; }
done

echo "== summary"
printf '%s\n' "${summary[@]}"
[ "$status" -ne 0 ] && echo "replay a finding: $build/tests/untrusted/fuzz/<target>_fuzz <file> (see each target's log)"
for t in "${targets[@]}"; do
  for f in $(ls "$out/$t" | grep -E '^(crash|timeout|oom|leak)-'); do
    echo "  $out/$t/$f"
  done
done
# What each finding was: the sanitizer's or libFuzzer's first line about it in the log.
for t in "${targets[@]}"; do
  grep -hE 'ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error:|out-of-memory' \
    "$out/$t/log" 2>/dev/null | sort | uniq -c | sed "s/^/  $t: /"
done
exit $status
