# Sourced by the window tests: starts Xvfb on a free display number of its
# own and exports DISPLAY; xvfb_pid names it for the caller's clean-up.
start_xvfb() {
  local number display=""
  for number in $(seq 90 130); do
    if [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; then display=":$number"; break; fi
  done
  [ -n "$display" ] || { echo "FAIL: no free X display number" >&2; exit 1; }
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}
