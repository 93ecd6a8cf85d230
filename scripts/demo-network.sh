#!/bin/sh
# Starts or stops the hqservers of a demo made by `hqdemo --network <folder>`:
# one per branch, on the loopback port that <folder>/network.conf gives it,
# encrypted with the demo's certificate.
#
#   scripts/demo-network.sh start <folder>
#   scripts/demo-network.sh stop <folder>
#   scripts/demo-network.sh status <folder>
#
# HQSERVER names the hqserver to run (default: build/bin/hqserver of this
# tree, else the one on PATH).
set -eu
usage() { echo "usage: $0 start|stop|status <folder>" >&2; exit 2; }
[ $# -eq 2 ] || usage
command=$1
case "$command" in
start | stop | status) ;;
*) echo "$0: unknown command $command: start, stop or status" >&2; usage ;;
esac
[ -d "$2" ] || { echo "$0: $2 is not a folder: make the demo with hqdemo --network $2" >&2; exit 1; }
folder=$(cd "$2" && pwd)
conf="$folder/network.conf"
[ -f "$conf" ] || { echo "$0: $conf is missing: make the demo with hqdemo --network" >&2; exit 1; }
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${HQSERVER:-}" ]; then
    if [ -x "$here/build/bin/hqserver" ]; then HQSERVER="$here/build/bin/hqserver"; else HQSERVER=hqserver; fi
fi

running() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

case "$command" in
start)
    while read -r code port; do
        site="$folder/sites/$code"
        pidfile="$site/hqserver.pid"
        if running "$pidfile"; then echo "site $code: already served (pid $(cat "$pidfile"))"; continue; fi
        : > "$site/hqserver.log"
        "$HQSERVER" -S "$site" --listen "127.0.0.1:$port" --tls-cert "$folder/hqserver.crt" \
            --tls-key "$folder/hqserver.key" --encryption required --log "$site/hqserver.log" </dev/null >/dev/null 2>&1 &
        echo $! > "$pidfile"
        tries=0
        until grep -q "listening on 127.0.0.1:$port" "$site/hqserver.log"; do
            tries=$((tries + 1))
            if [ $tries -gt 100 ] || ! running "$pidfile"; then
                echo "$0: site $code: hqserver did not start on port $port:" >&2
                cat "$site/hqserver.log" >&2
                rm -f "$pidfile"
                exit 1
            fi
            sleep 0.1
        done
        echo "site $code: served on 127.0.0.1:$port (pid $(cat "$pidfile"))"
    done < "$conf"
    ;;
stop)
    while read -r code port; do
        pidfile="$folder/sites/$code/hqserver.pid"
        if running "$pidfile"; then
            pid=$(cat "$pidfile")
            kill -TERM "$pid"
            tries=0
            while kill -0 "$pid" 2>/dev/null && [ $tries -lt 300 ]; do sleep 0.1; tries=$((tries + 1)); done
            echo "site $code: stopped"
        fi
        rm -f "$pidfile"
    done < "$conf"
    ;;
status)
    while read -r code port; do
        if running "$folder/sites/$code/hqserver.pid"; then
            echo "site $code: served on 127.0.0.1:$port"
        else
            echo "site $code: not running"
        fi
    done < "$conf"
    ;;
*)
    usage
    ;;
esac
