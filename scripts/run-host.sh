#!/bin/sh
# Installs what is missing, builds hqcopy and starts the host on the embedded
# demo server (created in the user's data folder on first run) with the
# headquarters copy management window open. Extra arguments go to hqhost.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
BUILD_DIR="${HQCOPY_BUILD_DIR:-build}"
exec "$BUILD_DIR/bin/hqhost" --open hqcopy:DLLFormShow "$@"
