#!/usr/bin/env bash
# Builds the game and its tests with AddressSanitizer and UndefinedBehaviorSanitizer, runs the
# unit tests and one scripted session of the real game under them, and reports what they found.
#   scripts/sanitize.sh [BUILD_DIR=build-sanitize] [SESSION_SECONDS=120]
# Fails on any memory error or undefined behaviour. Leaks are listed, not failed on: the GL
# driver's own allocations outlive the process, and the game keeps some of its own until exit
# by design; only leak records with a frame in our sources are printed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-sanitize}
seconds=${2:-120}
logs=$root/$build/sanitizer-logs

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVOIDRUN_SANITIZE=ON >/dev/null || exit 1
cmake --build "$build" -j"$(nproc)" || exit 1
rm -rf "$logs"; mkdir -p "$logs"

started=""
if [ -z "${DISPLAY:-}" ]; then
  pidfile=$(mktemp)
  DISPLAY=$(bash scripts/xserver.sh xorg "$((92 + ${E2E_DISPLAY_OFFSET:-0}))" "$pidfile") || exit 1
  export DISPLAY
  started=$pidfile
fi
cleanup() { [ -n "$started" ] && kill "$(cat "$started")" 2>/dev/null; true; }
trap cleanup EXIT
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy

echo "== unit tests"
status=0
for layer in shell engine untrusted world tools; do
  [ -x "$build/tests/${layer}_tests" ] || continue
  ( cd "$build/run" &&
    ASAN_OPTIONS=detect_leaks=0:log_path=$logs/unit-$layer \
    UBSAN_OPTIONS=print_stacktrace=1:log_path=$logs/unit-$layer \
    "../tests/${layer}_tests" >"$logs/${layer}_tests.out" 2>&1 )
  rc=$?
  echo "${layer}_tests: exit $rc ($(grep -E '^\[  PASSED  \]|^\[  FAILED  \] [0-9]+ test' "$logs/${layer}_tests.out" | tr '\n' ' '))"
  [ "$rc" -eq 0 ] || status=1
done

echo "== scripted session of the game ($seconds s)"
# The leak check runs when the game quits; exitcode=0 keeps its findings out of the game's exit
# status (the session checks that it is 0), they are read from the logs below.
ASAN_OPTIONS=detect_leaks=1:exitcode=0:log_path=$logs/game \
UBSAN_OPTIONS=print_stacktrace=1:log_path=$logs/game \
  bash tests/e2e/soak.sh "$build/run" "$seconds" 66 1000000 || status=1

echo "== hostile files, signals and quits"
# The end-to-end tests of damaged and hostile input drive the sanitized game the same way.
for script in tests/e2e/hostile_*_test.sh tests/e2e/signals_test.sh tests/e2e/quit_test.sh; do
  name=$(basename "$script" .sh)
  ASAN_OPTIONS=detect_leaks=0:log_path=$logs/$name \
  UBSAN_OPTIONS=print_stacktrace=1:log_path=$logs/$name \
    bash "$script" "$build/run" >"$logs/$name.out" 2>&1
  rc=$?
  echo "$name: exit $rc ($(grep -E '^[0-9]+ passed, [0-9]+ failed' "$logs/$name.out" | tail -n 1))"
  [ "$rc" -eq 0 ] || status=1
done

echo "== findings"
errors=$(grep -lE 'ERROR: AddressSanitizer|runtime error:' "$logs"/* 2>/dev/null)
if [ -n "$errors" ]; then
  status=1
  for f in $errors; do
    echo "--- $f"
    grep -E -A14 'ERROR: AddressSanitizer|runtime error:' "$f" | grep -vE 'libgtest|testing::' | head -40
  done
else
  echo "no memory errors, no undefined behaviour"
fi

echo "== leaks with a frame in our sources (game session)"
cat "$logs"/game* 2>/dev/null | awk '
  /^(Direct|Indirect) leak/ { if (own) print rec "\n"; rec = $0; own = 0; inrec = 1; next }
  inrec && /^ *#[0-9]/ { if ($0 ~ /\/(shell|engine|world)\/[A-Za-z]+\.cpp/) { own = 1; rec = rec "\n" $0 }; next }
  inrec && /^$/ { if (own) print rec "\n"; own = 0; inrec = 0 }
  END { if (own) print rec }' | awk 'BEGIN { RS = ""; } { n[$0]++ } END { for (r in n) print n[r] "x " r "\n" }'
exit $status
