#!/usr/bin/env bash
# Runs Vexmoor from build/bin-sim/ with one simulated capture device for 30 s and prints its CPU
# use and peak memory (a benchmark, not a test). The simulated bus runs inside the program, so its
# work is counted too.
#
#   scripts/bench-vexmoor.sh [seconds]      (default 30; the window is offscreen)
#
# Goals: under 1% of one core, under 80 MiB.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
seconds=${1:-30}
sim=$build/bin-sim
[ -x "$sim/Vexmoor" ] || { echo "bench-vexmoor.sh: build first (scripts/test.sh or cmake --build build)" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
export QT_QPA_PLATFORM=offscreen
LD_LIBRARY_PATH=$sim DEVSIM_PLUG=capture DEVSIM_SOCKET=$work/devsim.sock "$sim/Vexmoor" >"$work/out" 2>&1 &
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

awk -v total="$end_ticks" -v steady="$steady_ticks" -v hz="$ticks" \
    -v all_ns=$((end_ns - start_ns)) -v steady_ns=$((end_ns - steady_ns)) -v peak="$peak_kb" 'BEGIN {
  cpu_all = 100 * total / hz / (all_ns / 1e9)
  cpu_steady = 100 * (total - steady) / hz / (steady_ns / 1e9)
  printf "Vexmoor, one simulated device, %.0f s:\n", all_ns / 1e9
  printf "  CPU use:     %.2f%% of one core over the whole run, %.2f%% after the first 5 s (goal < 1%%)\n", cpu_all, cpu_steady
  printf "  peak memory: %.1f MiB (goal < 80 MiB)\n", peak / 1024
}'
