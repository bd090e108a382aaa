#!/usr/bin/env bash
# Runs Vexmoor from build/bin-sim/ with simulated capture devices for 30 s and prints its CPU use
# and peak memory (a benchmark, not a test). The simulated bus runs inside the program, so its
# work is counted too.
#
#   scripts/bench-vexmoor.sh [seconds] [devices]   (defaults 30 and 1; the window is offscreen)
#
# Goals with one device: under 1% of one core, under 80 MiB.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
seconds=${1:-30}
devices=${2:-1}
case "$seconds$devices" in
  *[!0-9]*) echo "usage: bench-vexmoor.sh [seconds] [devices]" >&2; exit 2 ;;
esac
[ "$devices" -ge 1 ] || { echo "bench-vexmoor.sh: at least one device" >&2; exit 2; }
plug=capture
for ((i = 1; i < devices; i++)); do plug="$plug, capture"; done
sim=$build/bin-sim
[ -x "$sim/Vexmoor" ] || { echo "bench-vexmoor.sh: build first (scripts/test.sh or cmake --build build)" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
export QT_QPA_PLATFORM=offscreen
LD_LIBRARY_PATH=$sim DEVSIM_PLUG="$plug" DEVSIM_SOCKET=$work/devsim.sock "$sim/Vexmoor" >"$work/out" 2>&1 &
pid=$!

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }  # utime + stime
start_ns=$(date +%s%N)
sleep 5
kill -0 "$pid" 2>/dev/null || { echo "bench-vexmoor.sh: Vexmoor ended:" >&2; cat "$work/out" >&2; exit 1; }
steady_ticks=$(cpu_ticks)
steady_ns=$(date +%s%N)
sleep $((seconds > 5 ? seconds - 5 : 1))
kill -0 "$pid" 2>/dev/null || { echo "bench-vexmoor.sh: Vexmoor ended:" >&2; cat "$work/out" >&2; exit 1; }
end_ticks=$(cpu_ticks)
end_ns=$(date +%s%N)
peak_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
kill "$pid"
wait "$pid" 2>/dev/null || true

awk -v total="$end_ticks" -v devices="$devices" -v steady="$steady_ticks" -v hz="$ticks" \
    -v all_ns=$((end_ns - start_ns)) -v steady_ns=$((end_ns - steady_ns)) -v peak="$peak_kb" 'BEGIN {
  cpu_all = 100 * total / hz / (all_ns / 1e9)
  cpu_steady = 100 * (total - steady) / hz / (steady_ns / 1e9)
  printf "Vexmoor, %d simulated device%s, %.0f s:\n", devices, devices == 1 ? "" : "s", all_ns / 1e9
  goal_cpu = devices == 1 ? " (goal < 1%)" : ""
  goal_memory = devices == 1 ? " (goal < 80 MiB)" : ""
  printf "  CPU use:     %.2f%% of one core over the whole run, %.2f%% after the first 5 s%s\n", cpu_all, cpu_steady, goal_cpu
  printf "  peak memory: %.1f MiB%s\n", peak / 1024, goal_memory
}'
