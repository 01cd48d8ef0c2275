#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 60),
# all at once. Fails on any finding; the input that found it is kept under
# build/fuzz/findings/.
#   ./fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")"
seconds=${1:-60}
scripts/install-deps.sh test
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVALTO_FUZZ=ON \
  -DKVALTO_BUILD_APP=OFF -DKVALTO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${KVALTO_JOBS:-$(nproc)}" --target fuzz_targets >/dev/null
# The targets fuzz/CMakeLists.txt names.
mapfile -t targets <"$build/fuzz_targets.txt"

mkdir -p "$build/findings"
pids=()
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  mkdir -p "$work"
  # New inputs go to the build folder; the seeds in the repository stay as they are.
  ASAN_OPTIONS=detect_leaks=1 "$build/bin/fuzz_$target" "$work" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -artifact_prefix="$build/findings/$target-" -print_final_stats=1 \
    >"$build/fuzz_$target.log" 2>&1 &
  pids+=($!)
done
status=0
i=0
for target in "${targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz_$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$target.log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "fuzz_$target: FINDING, see $build/fuzz_$target.log and $build/findings/"
    tail -n 30 "$build/fuzz_$target.log"
    status=1
  fi
  i=$((i + 1))
done
exit $status
