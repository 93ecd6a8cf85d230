#!/bin/sh
# Installs what is missing, builds hqcopy and starts the host on the embedded
# demo server with the headquarters copy management window open. The demo
# server is created on first run in the user's data folder (or $HQCOPY_DEMO);
# the host runs in that folder, so that the skin bitmaps shipped there are
# found. Extra arguments go to hqhost.
set -eu
cd "$(dirname "$0")/.."
ROOT="$PWD"
./scripts/install-deps.sh
./scripts/build.sh
BUILD_DIR="${HQCOPY_BUILD_DIR:-build}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
DEMO="${HQCOPY_DEMO:-${XDG_DATA_HOME:-$HOME/.local/share}/hqcopy/hqhost/demo}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display to show the host on: start it from a desktop session, or under a virtual" >&2
  echo "display with: xvfb-run -a $0" >&2
  exit 1
fi
# No folder before the host can run in it: an empty one would be no server.
mkdir -p "$DEMO"
cd "$DEMO"
exec "$BUILD_DIR/bin/hqhost" --demo "$DEMO" --open hqcopy:DLLFormShow "$@"
