#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh              normal build in build/
#   SANITIZE=1 scripts/test.sh   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   TSAN=1 scripts/test.sh       ThreadSanitizer build in build-tsan/ (the tests labelled tsan)
# Extra arguments go to ctest (for example -R ini).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh"

build=build
flags=()
ctest_flags=()
targets=()
if [ "${SANITIZE:-0}" = 1 ]; then
  build=build-asan
  flags+=(-DSANITIZE=ON)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
if [ "${TSAN:-0}" = 1 ]; then
  build=build-tsan
  flags+=(-DTSAN=ON)
  ctest_flags+=(-L tsan)
  targets+=(--target tsan_tests)
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
fi

cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600 "${ctest_flags[@]}" "$@"
