#!/usr/bin/env bash
# Builds in Release and runs the benchmarks, printing each figure with its
# floor, its ratio and its target.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVALTO_BUILD_BENCH=ON -DKVALTO_BUILD_TESTS=OFF -DKVALTO_BUILD_APP=ON >/dev/null
cmake --build "$build" --target compile_bench simulator_bench window_bench simulator_window_bench memory_bench kvaltoc
echo "== compile core (target: at least 200 MB of program text per second)"
"$build/bin/compile_bench" --benchmark_counters_tabular=true "$@"
echo "== simulator (target: at least 100 million commands per second on one core)"
"$build/bin/simulator_bench" --benchmark_counters_tabular=true "$@"
echo "== what a user waits for"
QT_QPA_PLATFORM=offscreen "$build/bin/window_bench"
QT_QPA_PLATFORM=offscreen "$build/bin/simulator_window_bench"
"$build/bin/memory_bench" "$build/bin/kvaltoc" 100
