#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each on its corpus: the
# minimised seeds kept in fuzz-seeds/<target> and what the target found in earlier runs here
# (build-fuzz/corpus/<target>, where new inputs go). Several targets run at once.
#
#   scripts/fuzz.sh [--merge] [target ...]     (all targets when none is named)
#     --merge       afterwards add to fuzz-seeds/<target> the inputs that reach code its seeds do
#                   not, so that the kept corpus grows and stays minimal; commit what it adds
#   FUZZ_RUNS       inputs per target (100000 by default)
#   FUZZ_SECONDS    run each target this long instead (FUZZ_RUNS is then ignored)
#   FUZZ_JOBS       targets at once, and build jobs (the number of cores by default)
#
# Fails when a target finds a crash, a leak, undefined behaviour or a hang (the input is saved in
# build-fuzz/artifacts/), or stops before it has run FUZZ_RUNS inputs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

merge=0
targets=()
for arg in "$@"; do
  case "$arg" in
    --merge) merge=1 ;;
    -*) echo "unknown option $arg" >&2; exit 2 ;;
    *) targets+=("$arg") ;;
  esac
done

"$top/scripts/install-deps.sh"
runs=${FUZZ_RUNS:-100000}
seconds=${FUZZ_SECONDS:-}
jobs=${FUZZ_JOBS:-$(nproc)}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DFUZZ=ON >/dev/null
cmake --build "$build" --target fuzzers -j "$jobs"

# Undefined behaviour must stop a target: the canary overflows a signed integer on this input.
checks=$build/fuzz-checks
printf U >"$checks/ub-input"
if "$checks/fuzz_ub_canary" "$checks/ub-input" >"$checks/ub.log" 2>&1 || ! grep -q 'runtime error' "$checks/ub.log"; then
  echo "undefined behaviour does not stop the fuzz targets (see $checks/ub.log)"
  exit 1
fi

if [ ${#targets[@]} -eq 0 ]; then
  for target in "$build"/fuzz/*; do
    [ -x "$target" ] && targets+=("$(basename "$target")")
  done
fi

mkdir -p "$build/logs" "$build/artifacts"
if [ -n "$seconds" ]; then
  limits=(-max_total_time="$seconds")
  echo "== fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at once"
else
  # The time limit only guards against a target that has become far too slow.
  limits=(-runs="$runs" -max_total_time="${FUZZ_MAX_SECONDS:-1800}")
  echo "== fuzzing ${#targets[@]} targets for $runs inputs each, $jobs at once"
fi

# Runs one target; its exit status goes to logs/<target>.status.
fuzz_one() {
  local name=$1 corpus=$build/corpus/$1 seeds=() status=0
  mkdir -p "$corpus"
  [ -d "fuzz-seeds/$name" ] && seeds+=("fuzz-seeds/$name")
  "$build/fuzz/$name" "${limits[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$corpus" "${seeds[@]}" >"$build/logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$build/logs/$name.status"
}

for name in "${targets[@]}"; do
  [ -x "$build/fuzz/$name" ] || { echo "no fuzz target $name"; exit 2; }
  rm -f "$build/logs/$name.status"
done
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
wait

stat_of() { sed -n "s/^stat::$2: *//p" "$build/logs/$1.log"; }
failed=()
printf '%-28s %10s %10s %8s %8s  %s\n' target inputs inputs/s seconds corpus result
for name in "${targets[@]}"; do
  log=$build/logs/$name.log
  inputs=$(stat_of "$name" number_of_executed_units)
  result=ok
  if [ "$(cat "$build/logs/$name.status")" != 0 ]; then
    result="FAILED (see $log)"
  elif [ -z "$seconds" ] && [ "${inputs:-0}" -lt "$runs" ]; then
    result="FAILED: stopped after ${inputs:-0} of $runs inputs"
  fi
  printf '%-28s %10s %10s %8s %8s  %s\n' "$name" "${inputs:-?}" "$(stat_of "$name" average_exec_per_sec)" \
    "$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")" \
    "$(find "$build/corpus/$name" -type f | wc -l)" "$result"
  if [ "$result" != ok ]; then
    failed+=("$name")
    grep -E '^(==[0-9]+==|SUMMARY|.*runtime error|artifact_prefix|Test unit written)' "$log" | head -n 20 || true
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz targets failed: ${failed[*]}"; exit 1; }

if [ "$merge" -eq 1 ]; then
  for name in "${targets[@]}"; do
    mkdir -p "fuzz-seeds/$name"
    before=$(find "fuzz-seeds/$name" -type f | wc -l)
    "$build/fuzz/$name" -merge=1 "fuzz-seeds/$name" "$build/corpus/$name" >"$build/logs/$name.merge.log" 2>&1 ||
      { echo "merging $name failed (see $build/logs/$name.merge.log)"; exit 1; }
    echo "fuzz-seeds/$name: $before -> $(find "fuzz-seeds/$name" -type f | wc -l) inputs"
  done
fi
