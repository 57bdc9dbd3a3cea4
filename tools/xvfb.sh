# Sourced by test.sh and tools/tsan.sh: `start_xvfb FIRST LAST` starts a private Xvfb on the first free
# display number in the range, exports MIRL6_XVFB_DISPLAY for the window tests and stops the server when
# the script exits. Without Xvfb the window tests skip themselves.
start_xvfb() {
  xvfb_pid=""
  command -v Xvfb >/dev/null || return 0
  for n in $(seq "$1" "$2"); do
    [ -e /tmp/.X$n-lock ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    # Ready once it answers: a program started before then finds no display and stops.
    for _ in $(seq 50); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      xdpyinfo -display ":$n" >/dev/null 2>&1 && break
      sleep 0.2
    done
    if kill -0 "$xvfb_pid" 2>/dev/null; then export MIRL6_XVFB_DISPLAY=":$n"; break; fi
    xvfb_pid=""
  done
  trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
}
