#!/usr/bin/env bash
# Builds, with ThreadSanitizer in build-tsan/ (no AddressSanitizer), the program and every test binary
# that starts a thread, and runs each binary whole through ctest: SDL's audio thread against the main
# thread (the sound tests, the real device, the library's starts and stops with the SDL platform),
# download workers and the prefetch queue against a loopback server, the application with a mixing
# thread, and the e2e and window tests, which run this build's mirl6, under ThreadSanitizer too.
# Any race report fails the run: a process halts on its first one, and every process that reports
# (the programs the tests start included, whatever status a test expects of them) leaves a file in
# build-tsan/tsan-reports/, which must stay empty. Races inside system libraries: tools/tsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 3 ] || jobs=3  # the build machine is shared
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# clang at -O1 with line tables builds this tree in well under half gcc's -O2 -g time, and the
# reports still name every line. Asserts stay on, as in the test build.
if [ -f build-tsan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' build-tsan/CMakeCache.txt; then
  rm -rf build-tsan
fi
# Warnings are errors only when CI asks (MIRL6_WERROR=1), as in ./test.sh.
werror=OFF; [ "${MIRL6_WERROR:-}" = 1 ] && werror=ON
CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DMIRL6_SANITIZE=OFF -DMIRL6_BENCH=OFF \
  -DMIRL6_TESTS=ON -DCMAKE_C_FLAGS_RELEASE="-O1" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -gline-tables-only" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DMIRL6_WERROR=$werror "${launcher[@]}" >/dev/null
# What starts a thread: SDL's audio device, download workers and the prefetch queue, the
# application's reboot under a mixing thread, and the programs the e2e and window tests run.
binaries=(vell_tests app_tests browse_tests e2e_tests)
# The fuzz targets' replay programs too (never run here): no other build of CI's compiles their
# sources with clang, the compiler of tools/fuzz.sh.
cmake --build build-tsan -j "$jobs" --target mirl6 data_pod sound_tests sound_device_tests "${binaries[@]}" fuzz_targets
echo "tsan.sh: testing the ThreadSanitizer build in build-tsan/"

# The window tests need an X server: the one ./test.sh started, else one of our own.
source tools/xvfb.sh
[ -n "${MIRL6_XVFB_DISPLAY:-}" ] || start_xvfb 111 126

reports=$root/build-tsan/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$root/tools/tsan.supp log_path=$reports/report"
# The sound binaries test by test (label audio), the others whole, in one process each.
whole="^whole_($(IFS='|'; echo "${binaries[*]}"))\$"
status=0
# Under ./test.sh, in the empty HOME it checks afterwards.
test_home=${MIRL6_TEST_HOME:-$HOME}
(cd build-tsan && HOME=$test_home ctest --output-on-failure -j "$jobs" -L audio) || status=1
(cd build-tsan && HOME=$test_home ctest --output-on-failure -j "$jobs" -R "$whole") || status=1
if [ -n "$(ls -A "$reports")" ]; then
  for f in "$reports"/*; do
    echo "== $f"
    cat "$f"
  done
  echo "tsan.sh: ThreadSanitizer reported (above)"
  status=1
fi
exit $status
