# Sourced by the run-*-sim.sh scripts. `sim_display <script name>` makes sure the window has a
# display: without $DISPLAY it starts a virtual X display (Xvfb) on the first free number from :99,
# exports DISPLAY, says so on standard error, and stops the display when the script exits.
sim_display_pid=
sim_display_cleanup() { [ -z "$sim_display_pid" ] || kill "$sim_display_pid" 2>/dev/null || true; }

sim_display() {
  [ -z "${DISPLAY:-}" ] || return 0
  local n display
  for n in $(seq 99 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  trap sim_display_cleanup EXIT
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  sim_display_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY=$display
  echo "$1: no display; the window is on the virtual display $DISPLAY" >&2
}
