#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs the player on build/data.pod.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh run
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4  # the build machine is shared
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
exec build/mirl6 "$@"
