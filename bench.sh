#!/usr/bin/env bash
# Builds in Release and runs the benchmarks, printing each figure with its target.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVALTO_BUILD_BENCH=ON -DKVALTO_BUILD_TESTS=OFF -DKVALTO_BUILD_APP=OFF
cmake --build build/release
build/release/bin/compile_bench "$@"
