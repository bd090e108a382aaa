#!/usr/bin/env bash
# Installs libyuv and swscale (scripts/install-bench-deps.sh), builds the frame-conversion
# benchmark in build-bench/ and runs it: 1920x1080 and 3840x2160 YUYV to RGB and to Y and UV
# planes on one thread, UvcFrame and each of its kernel paths beside libyuv, swscale and the copy
# limits of the same bytes with plain and with streaming stores, from main memory and
# cache-resident (best and median rounds, and the ratio to the faster limit). Arguments go to the
# benchmark: [rounds] [frames-per-round at 1920x1080].
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh"
"$top/scripts/install-bench-deps.sh"

build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_frame_convert
"$build/bench/bench_frame_convert" "$@"
