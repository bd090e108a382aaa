#!/usr/bin/env bash
# Runs a command against the simulated USB bus (devsim): libusb is the simulator, a control
# socket is served for devsim-ctl, and the named devices are plugged at start.
#
#   scripts/with-devsim.sh [-b build-dir] [-s socket] [-p "model [key=value ...]"]... [--] command [args ...]
#
#   -b  the build folder (default: $BUILD_DIR or build/); its bin-sim/ goes on LD_LIBRARY_PATH
#   -s  the control socket (default: a fresh path under $XDG_RUNTIME_DIR or /tmp, removed after)
#   -p  a device to plug at start (repeatable), e.g. -p hid-generic -p "capture mode=iso"
#
# Inside, DEVSIM_SOCKET names the socket and devsim-ctl is on PATH, so a second shell can drive
# the bus:  DEVSIM_SOCKET=<socket> build/bin-sim/devsim-ctl list
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
socket=
plug=()
while [ $# -gt 0 ]; do
  case "$1" in
    -b) build=$2; shift 2 ;;
    -s) socket=$2; shift 2 ;;
    -p) plug+=("$2"); shift 2 ;;
    --) shift; break ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "with-devsim.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "with-devsim.sh: no command (see --help)" >&2; exit 2; }
sim=$(cd "$build" && pwd)/bin-sim
if [ ! -e "$sim/libusb-1.0.so.0" ]; then
  echo "with-devsim.sh: $sim/libusb-1.0.so.0 is missing; build the devsim_usb target first" >&2
  exit 2
fi
cleanup=
if [ -z "$socket" ]; then
  dir=$(mktemp -d "${XDG_RUNTIME_DIR:-/tmp}/devsim.XXXXXX")
  socket=$dir/control.sock
  cleanup=$dir
fi
list=
for p in "${plug[@]+"${plug[@]}"}"; do
  list=${list:+$list,}$p
done
export LD_LIBRARY_PATH=$sim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export DEVSIM_SOCKET=$socket
export PATH=$sim:$PATH
if [ -n "$list" ]; then
  export DEVSIM_PLUG=$list
fi
echo "with-devsim.sh: control socket $DEVSIM_SOCKET" >&2
status=0
"$@" || status=$?
[ -z "$cleanup" ] || rm -rf "$cleanup"
exit $status
