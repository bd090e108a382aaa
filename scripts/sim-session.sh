# Sourced by the run-*-sim.sh scripts: `sim_session <program> <targets...>` installs what is
# missing, builds only the program, its libraries and the simulator, and prepares the run:
#   - a control socket of this run's own, in a fresh private folder under $XDG_RUNTIME_DIR (or
#     /tmp), in $sim_socket;
#   - a display: without $DISPLAY a virtual X display (Xvfb) on the first free number from :99,
#     exported as DISPLAY and named on standard error;
# and removes both when the script exits. Sets $build to the build folder's absolute path.
sim_session_dir=
sim_session_xvfb=
sim_session_cleanup() {
  [ -z "$sim_session_xvfb" ] || kill "$sim_session_xvfb" 2>/dev/null || true
  [ -z "$sim_session_dir" ] || rm -rf "$sim_session_dir"
}

sim_session() {
  local program=$1; shift
  "$top/scripts/install-deps.sh"
  cmake -S "$top" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "$@"
  build=$(cd "$build" && pwd)

  trap sim_session_cleanup EXIT
  sim_session_dir=$(mktemp -d "${XDG_RUNTIME_DIR:-/tmp}/$program-sim.XXXXXX")
  sim_socket=$sim_session_dir/devsim.sock

  [ -z "${DISPLAY:-}" ] || return 0
  local n display=
  for n in $(seq 99 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  [ -n "$display" ] || { echo "no free X display number for Xvfb" >&2; exit 1; }
  # In a session of its own: an interrupt from the terminal would end the X server, and with it
  # the program, which the interrupt itself leaves running.
  setsid Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  sim_session_xvfb=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY=$display
  echo "no display: the window is on the virtual display $DISPLAY" >&2
}

# The lines that tell how to drive the bus of this run from another shell, then the extra ones.
sim_session_usage() {
  local program=$1 device=$2; shift 2
  {
    echo "$program with one simulated \"$device\". Drive the bus from another shell:"
    echo "  export DEVSIM_SOCKET=$sim_socket"
    echo "  $build/bin-sim/devsim-ctl 1 signal width=1280 height=720 fps=50    (change the signal)"
    local line
    for line in "$@"; do echo "  $build/bin-sim/devsim-ctl $line"; done
  } >&2
}
