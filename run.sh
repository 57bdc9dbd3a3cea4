#!/usr/bin/env bash
# Installs what is missing, makes the optimised build in build-release/ (the player and its data.pod)
# and runs build-release/mirl6 with the options. The tests build elsewhere (build-test/, ./test.sh), so
# the player is never the slow sanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh run
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4  # the build machine is shared
# Configured every time (cheap): a folder made by an older script or by hand gets these options back.
# tools/bench.sh shares the folder with the same options.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DMIRL6_SANITIZE=OFF -DMIRL6_TESTS=OFF >/dev/null
cmake --build build-release -j "$jobs" --target mirl6 data_pod
echo "run.sh: build-release/mirl6 with build-release/data.pod" >&2
exec build-release/mirl6 "$@"
