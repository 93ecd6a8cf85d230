#!/bin/sh
# Installs what is missing, builds hqcopy, runs every test with ctest, then
# parses the T-SQL of db/ and the statements the tests sent (scripts/check-tsql.sh;
# skipped when Node.js is missing).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
BUILD_DIR="${HQCOPY_BUILD_DIR:-build}"
rm -f "$BUILD_DIR"/sql-trace/*.sql
(cd "$BUILD_DIR" && ctest --output-on-failure --parallel "${HQCOPY_JOBS:-$(nproc)}" "$@")
./scripts/check-tsql.sh
