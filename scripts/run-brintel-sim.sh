#!/usr/bin/env bash
# Starts Brintel from build/bin-sim/ in a window, with one simulated capture device plugged in.
#
#   scripts/run-brintel-sim.sh [model options ...]     e.g. scripts/run-brintel-sim.sh mode=iso fw=2.0.1.7
#
# It installs what is missing, builds the program, its HIDAPI build and the simulator, and runs
# the program against the simulated USB bus. While the window is open, drive the bus from a
# second shell with devsim-ctl, on the control socket this run prints (a private one per run):
#
#   export DEVSIM_SOCKET=<the printed path>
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
. "$top/scripts/sim-session.sh"
sim_session brintel Brintel brintel_hidapi_dylib devsim_usb devsim-ctl

device="capture${*:+ $*}"
sim_session_usage Brintel "$device" "plug capture-pelrin                     (a second device)" \
  "unplug 1                                (unplug)"
"$top/scripts/with-devsim.sh" -b "$build" -s "$sim_socket" -p "$device" -- "$build/bin-sim/Brintel"
