#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer for a while, seeded with its saved corpus.
# Usage: tools/fuzz.sh <target> [seconds]   (targets: ls tests/fuzz/corpus)
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
target=${1:?usage: tools/fuzz.sh <target> [seconds]}
secs=${2:-600}
tools/install-deps.sh test
# Configured every time: an older folder may not know a target added since.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DMIRL6_FUZZ=ON -DMIRL6_TESTS=OFF -DMIRL6_BENCH=OFF >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4  # the build machine is shared
cmake --build build-fuzz -j "$jobs" --target "$target"
work=build-fuzz/corpus/$target
mkdir -p "$work"
dict=()
name=${target#fuzz_}
[ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
# New inputs go to the work folder; findings (crash-*, oom-*, timeout-*) to the folder this script was
# started from (libFuzzer would put them in its own current folder, the repository root).
exec "build-fuzz/tests/fuzz/$target" "$work" "tests/fuzz/corpus/$target" "${dict[@]}" \
  -artifact_prefix="$caller/" -max_total_time="$secs"
