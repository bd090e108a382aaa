#!/usr/bin/env bash
# Starts Vexmoor from build/bin-sim/ in a window, with one simulated capture device plugged in.
#
#   scripts/run-vexmoor-sim.sh [model options ...]     e.g. scripts/run-vexmoor-sim.sh mode=iso fw=2.0.1.7
#
# It installs what is missing, builds, and runs the program against the simulated USB bus. While
# the window is open, drive the bus from a second shell with devsim-ctl (the socket is printed):
#
#   export DEVSIM_SOCKET=${XDG_RUNTIME_DIR:-/tmp}/vexmoor-sim.sock
#   build/bin-sim/devsim-ctl list                                 the devices and their ids
#   build/bin-sim/devsim-ctl 1 signal width=1280 height=720 fps=50 interlaced=1
#   build/bin-sim/devsim-ctl 1 signal locked=0                    no input signal
#   build/bin-sim/devsim-ctl unplug 1                             unplug the device
#   build/bin-sim/devsim-ctl plug capture                         plug one in (capture-sdi, capture-pelrin, ...)
#   build/bin-sim/devsim-ctl 1 i2c-log                            what the device's firmware was told
#
# The window opens on $DISPLAY; without one, on a virtual X display (Xvfb), whose number is
# printed. The program keeps its settings in brintel.ini in its working folder, here
# build/vexmoor-sim/ (kept from run to run).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"
build=$(cd "$build" && pwd)

socket=${XDG_RUNTIME_DIR:-/tmp}/vexmoor-sim.sock
mkdir -p "$build/vexmoor-sim"
cd "$build/vexmoor-sim"
device="capture${*:+ $*}"

. "$top/scripts/sim-display.sh"
sim_display run-vexmoor-sim.sh

cat >&2 <<TEXT
run-vexmoor-sim.sh: Vexmoor with one simulated "$device". From another shell:
  export DEVSIM_SOCKET=$socket
  $build/bin-sim/devsim-ctl 1 signal width=1280 height=720 fps=50    (change the signal)
  $build/bin-sim/devsim-ctl unplug 1                                (unplug)
  $build/bin-sim/devsim-ctl plug capture                            (plug in again)
TEXT
"$top/scripts/with-devsim.sh" -b "$build" -s "$socket" -p "$device" -- "$build/bin-sim/Vexmoor"
