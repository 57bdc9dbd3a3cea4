#!/usr/bin/env bash
# Builds one benchmark program in an optimised build folder and runs it.
# Usage: tools/bench.sh <benchmark> [arguments]   (benchmarks: the programs in bench/)
# idle_bench, pacing_bench and soak_window run the player in a window: on DISPLAY, else on an Xvfb
# they start. The soaks run for minutes: soak_window -minutes m, soak_chain -count links shorten them.
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: tools/bench.sh <benchmark> [arguments]}
shift
tools/install-deps.sh test
# Configured every time: an older folder may not know a benchmark added since. ./run.sh builds the
# player in the same folder with the same options.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DMIRL6_SANITIZE=OFF -DMIRL6_TESTS=OFF >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4  # the build machine is shared
cmake --build build-release -j "$jobs" --target "$name"
exec "build-release/bench/$name" "$@"
