#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test through CTest; then builds
# Release with GCC and with clang, warnings as errors, and runs every test
# that needs no desktop on both; last, a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh test

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# KVALTO_JOBS limits the parallel compile and test jobs (default: every core).
jobs=${KVALTO_JOBS:-$(nproc)}

build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKVALTO_SANITIZE=ON -DKVALTO_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# What the optimiser of each compiler finds to warn about, and the tests
# again on the code as it is shipped.
for compiler in gcc:g++ clang:clang++; do
  build=build/release-${compiler%%:*}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="${compiler#*:}" -DKVALTO_WERROR=ON \
    -DKVALTO_BUILD_TESTS=ON >/dev/null
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE desktop
done

# A short run of each fuzz target.
./fuzz.sh 20
