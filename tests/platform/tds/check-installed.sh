#!/bin/sh
# Installs the build into a scratch prefix and checks that hqserver and its
# systemd unit are there, and that systemd (where installed) reads the unit
# without complaint (other than about the program's path and user, which
# belong to the real installation).
set -eu
BUILD=$1
rm -rf install-check
cmake --install "$BUILD" --prefix install-check >/dev/null
test -x install-check/bin/hqserver
UNIT=install-check/lib/systemd/system/hqserver.service
grep -q '^ExecStart=.*/bin/hqserver -S ' "$UNIT"
if command -v systemd-analyze >/dev/null 2>&1; then
  complaints=$(systemd-analyze verify --man=no "$UNIT" 2>&1 | grep -v 'is not executable' | grep -v "hqcopy" || true)
  if [ -n "$complaints" ]; then
    echo "$complaints"
    exit 1
  fi
fi
echo "hqserver and its unit are installed"
