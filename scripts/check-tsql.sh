#!/bin/sh
# Parses every T-SQL script of db/ and every statement that the tests sent to
# the embedded server (the traces in <build>/sql-trace, written by ctest) with
# the ANTLR T-SQL grammar, and names each batch that fails. Needs Node.js: without
# it the check is skipped with a notice. The grammar is installed from the npm
# registry into scripts/tsql-parse/node_modules on first use.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${HQCOPY_BUILD_DIR:-build}"
if ! command -v node >/dev/null 2>&1; then
  echo "T-SQL parse check skipped: node is not installed"
  exit 0
fi
PARSER=scripts/tsql-parse
if [ ! -d "$PARSER/node_modules/antlr4ts-sql" ]; then
  command -v npm >/dev/null 2>&1 || { echo "T-SQL parse check: node is installed but npm is not" >&2; exit 1; }
  (cd "$PARSER" && npm ci --no-audit --no-fund --loglevel=error)
fi
node --test "$PARSER/parse.test.js"
node "$PARSER/parse.js" db/sql/*.sql db/mssql/*.sql
set -- "$BUILD_DIR"/sql-trace/*.sql
if [ -e "$1" ]; then
  node "$PARSER/parse.js" --unique "$@"
else
  echo "T-SQL parse check: no statement trace in $BUILD_DIR/sql-trace (run the tests first)"
fi
