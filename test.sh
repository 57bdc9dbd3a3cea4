#!/usr/bin/env bash
# Installs what is missing, makes the sanitizer build in build-test/ and runs every test through ctest.
# The player of ./run.sh builds elsewhere (build-release/).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4  # the build machine is shared
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DMIRL6_SANITIZE=ON -DMIRL6_TESTS=ON >/dev/null
cmake --build build-test -j "$jobs"
echo "test.sh: testing the sanitizer build in build-test/"

# Tests never touch a real display or sound card: SDL's dummy drivers, except the window
# tests, which get a private Xvfb server through MIRL6_XVFB_DISPLAY.
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
xvfb_pid=""
if command -v Xvfb >/dev/null; then
  for n in $(seq 90 110); do
    [ -e /tmp/.X$n-lock ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
    if kill -0 "$xvfb_pid" 2>/dev/null; then export MIRL6_XVFB_DISPLAY=":$n"; break; fi
    xvfb_pid=""
  done
fi
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT

cd build-test
ctest --output-on-failure -j "$jobs" "$@"
cd ..
# Every binary that starts a thread again under ThreadSanitizer; any race report fails it.
tools/tsan.sh
