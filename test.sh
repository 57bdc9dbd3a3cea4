#!/usr/bin/env bash
# Installs what is missing, makes the sanitizer build in build-test/ and runs every test through ctest.
# The player of ./run.sh builds elsewhere (build-release/).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4  # the build machine is shared
# Warnings are errors only when CI asks (MIRL6_WERROR=1); OFF is passed too, so the folder forgets a CI run.
werror=OFF; [ "${MIRL6_WERROR:-}" = 1 ] && werror=ON
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DMIRL6_SANITIZE=ON -DMIRL6_TESTS=ON -DMIRL6_BENCH=OFF -DMIRL6_WERROR=$werror >/dev/null
cmake --build build-test -j "$jobs"
echo "test.sh: testing the sanitizer build in build-test/"

# Tests never touch a real display or sound card: SDL's dummy drivers, except the window
# tests, which get a private Xvfb server through MIRL6_XVFB_DISPLAY.
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
source tools/xvfb.sh
start_xvfb 90 110

# The suite runs with HOME in an empty folder made here, tools/tsan.sh's runs too: whatever a test
# writes into the user's home shows up there and fails the run.
test_home=$(mktemp -d /tmp/mirl6_test_home_XXXXXX)
export MIRL6_TEST_HOME=$test_home
home_left_empty() {
  [ -z "$(ls -A "$test_home")" ] && return 0
  echo "test.sh: the tests wrote into HOME:"
  (cd "$test_home" && find . -mindepth 1 | sort)
  return 1
}

cd build-test
# Every test once: each GoogleTest binary whole in one process (label whole) and every other test.
# The same tests one process each (label each) run when arguments pick them (./test.sh -R Name).
status=0
if [ $# -gt 0 ]; then
  HOME=$test_home ctest --output-on-failure -j "$jobs" "$@" || status=1
else
  HOME=$test_home ctest --output-on-failure -j "$jobs" -LE each || status=1
fi
cd ..
home_left_empty || status=1
[ $status -eq 0 ] || { rm -rf "$test_home"; exit 1; }
# Every binary that starts a thread again under ThreadSanitizer; any race report fails it.
tools/tsan.sh || status=1
home_left_empty || status=1
rm -rf "$test_home"
exit $status
