#!/usr/bin/env bash
# Installs libyuv and swscale (scripts/install-bench-deps.sh), builds the frame-conversion
# benchmark in build-bench/ and runs it: 1920x1080 YUYV to RGB and to Y and UV planes on one
# thread, UvcFrame beside libyuv, swscale and the copy limit of the same bytes, from main memory
# and cache-resident (best and median rounds). Arguments go to the benchmark: [rounds]
# [frames-per-round].
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh"
"$top/scripts/install-bench-deps.sh"

build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_frame_convert
"$build/bench/bench_frame_convert" "$@"
