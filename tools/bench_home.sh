#!/usr/bin/env bash
# Runs each short benchmark program once, with its shortest options, with HOME in an empty folder of
# its own, and fails when anything appears in that folder or when a benchmark does not get as far as
# its figures. The soaks' long runs are left to a person (tools/bench.sh soak_window -minutes 1).
# Usage: tools/bench_home.sh <folder of the benchmark programs>   (ctest -L bench runs it)
set -uo pipefail
bench=$(cd "${1:?usage: tools/bench_home.sh <folder of the benchmark programs>}" && pwd)
cd "$(dirname "$0")/.."

# The window benchmarks get a private Xvfb that answers before they start, never the user's display.
unset DISPLAY
source tools/xvfb.sh
start_xvfb 130 160

# Each case: the program with its options, then a text its output holds once its figures are out.
cases=(
  "runner_bench|start-up: mirl6 -x"
  "head_bench|head cart: "
  "compress_bench|decompression takes"
  "synth_bench|one-node sine:"
  "capture_bench|479 frames scale 8"
  "gfx_bench|print 1000 characters"
  "api_bench|pal "
  "sound_bench|knee floor:"
  "pixels_bench --benchmark_min_time=0.01|BM_Lines"
  "budget_bench|of one core"
  "lua_bench 1|budget on against"
  "soak_chain -count 20|soak_chain: passed"
)
if [ -n "${MIRL6_XVFB_DISPLAY:-}" ]; then
  cases+=("idle_bench|of one core" "pacing_bench|60 fps cart:")
else
  echo "bench_home: no Xvfb, idle_bench and pacing_bench not run"
fi

work=$(mktemp -d /tmp/mirl6_bench_home_XXXXXX)
trap '[ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT

# One case in the background: HOME in $work/<n>/home, its output in $work/<n>/out.
run_case() {
  local n=$1 command=${2%%|*}
  mkdir -p "$work/$n/home"
  # shellcheck disable=SC2086  # the options split into words
  HOME="$work/$n/home" DISPLAY="${MIRL6_XVFB_DISPLAY:-}" timeout 600 "$bench"/$command >"$work/$n/out" 2>&1
  echo $? >"$work/$n/status"
}

# A few at a time; the Xvfb server is a job of this shell too, so the cases' own pids are waited for.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4
running=()
for n in "${!cases[@]}"; do
  while [ "${#running[@]}" -ge "$jobs" ]; do
    wait -n "${running[@]}"
    alive=()
    for p in "${running[@]}"; do kill -0 "$p" 2>/dev/null && alive+=("$p"); done
    running=("${alive[@]}")
  done
  run_case "$n" "${cases[$n]}" &
  running+=($!)
done
wait "${running[@]}"

failed=0
for n in "${!cases[@]}"; do
  command=${cases[$n]%%|*} text=${cases[$n]#*|}
  left=$(cd "$work/$n/home" && find . -mindepth 1 | sort)
  if ! grep -qF -- "$text" "$work/$n/out"; then
    echo "bench_home: $command did not finish its figures (status $(cat "$work/$n/status")):"
    tail -n 20 "$work/$n/out"
    failed=1
  elif [ -n "$left" ]; then
    echo "bench_home: $command wrote into HOME:"
    echo "$left"
    failed=1
  else
    echo "bench_home: $command left HOME empty"
  fi
done
exit $failed
