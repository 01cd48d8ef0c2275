#!/usr/bin/env bash
# Installs what is missing, builds in build/run, and starts the application.
# Arguments go to the application: ./run.sh blink.kvalt opens that program.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh run

build=build/run
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVALTO_BUILD_TESTS=OFF
# KVALTO_JOBS limits the parallel compile jobs (default: every core).
cmake --build "$build" ${KVALTO_JOBS:+-j "$KVALTO_JOBS"}
if [ -x "$build/bin/kvalto" ]; then
  exec "$build/bin/kvalto" "$@"
fi
exec "$build/bin/kvaltoc" --help
