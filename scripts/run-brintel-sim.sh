#!/usr/bin/env bash
# Starts Brintel from build/bin-sim/ in a window, with one simulated capture device plugged in.
#
#   scripts/run-brintel-sim.sh [model options ...]     e.g. scripts/run-brintel-sim.sh mode=iso fw=2.0.1.7
#
# It installs what is missing, builds, and runs the program against the simulated USB bus. While
# the window is open, drive the bus from a second shell with devsim-ctl (the socket is printed):
#
#   export DEVSIM_SOCKET=${XDG_RUNTIME_DIR:-/tmp}/brintel-sim.sock
#   build/bin-sim/devsim-ctl list                                 the devices and their ids
#   build/bin-sim/devsim-ctl 1 signal width=1280 height=720 fps=50 interlaced=1
#   build/bin-sim/devsim-ctl 1 signal locked=0                    no input signal
#   build/bin-sim/devsim-ctl unplug 1                             unplug the device
#   build/bin-sim/devsim-ctl plug capture-pelrin                  plug one in (capture, capture-sdi, ...)
#   build/bin-sim/devsim-ctl 1 i2c-log                            what the device's firmware was told
#
# Ctrl+Shift+S in the window shows the advanced-settings button. The window opens on $DISPLAY;
# without one, on a virtual X display (Xvfb), whose number is printed. The program keeps its
# settings in Brintel.ini beside itself, in build/bin-sim/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)" --target Brintel brintel_hidapi_dylib devsim_usb devsim-ctl

socket=${XDG_RUNTIME_DIR:-/tmp}/brintel-sim.sock
device="capture${*:+ $*}"

xvfb_pid=
cleanup() { [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 99 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY=$display
  echo "run-brintel-sim.sh: no display; the window is on the virtual display $DISPLAY" >&2
fi

cat >&2 <<TEXT
run-brintel-sim.sh: Brintel with one simulated "$device". From another shell:
  export DEVSIM_SOCKET=$socket
  $build/bin-sim/devsim-ctl 1 signal width=1280 height=720 fps=50    (change the signal)
  $build/bin-sim/devsim-ctl plug capture-pelrin                     (a second device)
  $build/bin-sim/devsim-ctl unplug 1                                (unplug)
TEXT
"$top/scripts/with-devsim.sh" -b "$build" -s "$socket" -p "$device" -- "$build/bin-sim/Brintel"
