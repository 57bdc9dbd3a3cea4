#!/usr/bin/env bash
# Builds the sound tests with ThreadSanitizer in build-tsan/ (no AddressSanitizer) and runs the
# tests labelled audio, the real-device test among them: the main thread plays while SDL's audio
# thread mixes; then the BBS download tests (workers started, cancelled and restarted against a
# loopback server). Any race report stops the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 3 ] || jobs=3  # the build machine is shared
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRL6_SANITIZE=OFF -DMIRL6_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" "${launcher[@]}" >/dev/null
cmake --build build-tsan -j "$jobs" --target sound_tests sound_device_tests browse_tests
cd build-tsan
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest -L audio --output-on-failure -j "$jobs"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ./tests/browse_tests --gtest_filter='Tools/BrowseNet.*'
