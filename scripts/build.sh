#!/bin/sh
# Configures and builds hqcopy into ./build (or $HQCOPY_BUILD_DIR) with Ninja,
# on $HQCOPY_JOBS jobs at once when that is set (else Ninja's default).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${HQCOPY_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --parallel ${HQCOPY_JOBS:-}
