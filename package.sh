#!/usr/bin/env bash
# Builds the Debian package in build/package, a build folder of its own
# (Release, installed under /usr): build/package/kvalto_<version>_amd64.deb.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh package
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVALTO_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
# KVALTO_JOBS limits the parallel compile jobs (default: every core).
cmake --build "$build" ${KVALTO_JOBS:+-j "$KVALTO_JOBS"}
(cd "$build" && cpack -G DEB)
ls "$build"/kvalto_*_amd64.deb
