#!/bin/sh
# Configures and builds hqcopy into ./build (or $HQCOPY_BUILD_DIR) with Ninja.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${HQCOPY_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --parallel
