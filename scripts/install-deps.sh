#!/bin/sh
# Installs the Debian 12 packages that hqcopy builds, runs and is tested with.
# Runs apt-get as root, or through sudo. Packages already present are skipped.
# libsqliteodbc is the ODBC driver that the ODBC provider's tests run against; freetds-bin
# (tsql, bsqldb), unixodbc (isql) and tdsodbc are the clients that hqserver's tests connect with;
# libsodium hashes the passwords of hqserver's logins; unixodbc-dev gives bench_tds the ODBC C API;
# iproute2 and nftables make and cut the network of the chain in network namespaces
# (scripts/run-tests.sh --network). FreeTDS's ODBC driver is registered with unixODBC as "FreeTDS",
# the name the sites' connection strings give.
set -eu
PACKAGES="qt6-base-dev libqt6sql6-sqlite libqt6sql6-odbc libsqlite3-dev libedit-dev pkg-config ninja-build cmake g++
  unixodbc tdsodbc libsqliteodbc fonts-wqy-microhei xvfb xauth imagemagick
  libsodium-dev libssl-dev freetds-bin unixodbc-dev iproute2 nftables"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
register_freetds() {
  if ! odbcinst -q -d -n FreeTDS >/dev/null 2>&1 && [ -f /usr/share/tdsodbc/odbcinst.ini ]; then
    $SUDO odbcinst -i -d -f /usr/share/tdsodbc/odbcinst.ini >/dev/null
  fi
}
if [ -z "$missing" ]; then
  register_freetds
  exit 0
fi
echo "Installing:$missing"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
register_freetds
