#!/bin/sh
# Installs what is missing, builds hqcopy, runs every test with ctest, then
# parses the T-SQL of db/ and the statements the tests sent (scripts/check-tsql.sh;
# skipped when Node.js is missing).
#
# --network runs instead the tests labelled "network": the chain in network
# namespaces (root, iproute2 and nftables; it skips with a line where
# namespaces cannot be made). Other arguments go to ctest.
set -eu
labels="-LE network"
network=""
if [ "${1:-}" = "--network" ]; then
  shift
  labels="-L network"
  network=1
fi
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
BUILD_DIR="${HQCOPY_BUILD_DIR:-build}"
rm -f "$BUILD_DIR"/sql-trace/*.sql
(cd "$BUILD_DIR" && ctest --output-on-failure --parallel "${HQCOPY_JOBS:-$(nproc)}" $labels "$@")
[ -n "$network" ] || ./scripts/check-tsql.sh
