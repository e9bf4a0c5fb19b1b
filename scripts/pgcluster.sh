#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests: a temporary folder with its data and its Unix
# socket, no TCP, trusted local connections. The server refuses to run as root, so under root
# it runs as the postgres system user, which then owns the folder.
#   pgcluster.sh start          creates and starts one; prints its folder (socket: <folder>/sock)
#   pgcluster.sh start --tls    the same, also listening on 127.0.0.1 with TLS (a self-signed
#                               certificate) at a free port, written to <folder>/port
#   pgcluster.sh stop DIR       stops it (also when it is half started) and removes the folder
#   pgcluster.sh kill DIR       stops it at once, as a crash would (pg_ctl stop -m immediate)
#   pgcluster.sh restart DIR    starts a stopped or killed one again
# Folders left by runs that were killed themselves are removed when no server runs in them.
# Its own folder: a stale socket or lock file of a killed server is cleared before a restart.
set -euo pipefail

bin="${LUMAREL_PG_BIN:-/usr/lib/postgresql/15/bin}"
base="${TMPDIR:-/tmp}"

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

server_runs() {
    local pidfile="$1/data/postmaster.pid"
    [ -f "$pidfile" ] && kill -0 "$(head -1 "$pidfile")" 2>/dev/null
}

remove_leftovers() {
    local dir
    # Only folders some minutes old: another run may just be starting its server in a new one.
    find "$base" -maxdepth 1 -type d -name 'lumarel-pg.*' -mmin +10 -print 2>/dev/null |
        while read -r dir; do
            server_runs "$dir" || rm -rf "$dir"
        done
}

start_server() {
    local dir="$1"
    # A socket or lock file left by a killed server would keep it from starting.
    rm -f "$dir"/sock/.s.PGSQL.* "$dir"/data/postmaster.pid 2>/dev/null || true
    local more=""
    [ -f "$dir/options" ] && more="$(cat "$dir/options")"
    if ! as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses='' -k $dir/sock -c fsync=off -c full_page_writes=off $more" \
        start >/dev/null; then
        tail -20 "$dir/server.log" >&2
        return 1
    fi
}

case "${1:-}" in
start)
    [ -x "$bin/initdb" ] || { echo "PostgreSQL not found in $bin (package postgresql)" >&2; exit 1; }
    remove_leftovers
    dir="$(mktemp -d "$base/lumarel-pg.XXXXXX")"
    mkdir -p "$dir/sock"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R postgres: "$dir"
        chmod 755 "$dir"
    fi
    if ! as_owner "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 \
        --no-sync >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2
        rm -rf "$dir"
        exit 1
    fi
    if [ "${2:-}" = --tls ]; then
        as_owner openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
            -keyout "$dir/data/server.key" -out "$dir/data/server.crt" >/dev/null 2>&1 ||
            { echo "openssl could not make a certificate" >&2; rm -rf "$dir"; exit 1; }
        chmod 600 "$dir/data/server.key"
        # A port another program holds makes the start fail: a few tries at random ones.
        started=0
        for _ in 1 2 3 4 5 6; do
            port=$((20000 + RANDOM % 40000))
            echo "-c listen_addresses=127.0.0.1 -c port=$port -c ssl=on" >"$dir/options"
            if start_server "$dir" 2>/dev/null; then
                started=1
                break
            fi
        done
        [ "$started" = 1 ] || { tail -20 "$dir/server.log" >&2; rm -rf "$dir"; exit 1; }
        echo "$port" >"$dir/port"
    else
        start_server "$dir" || { rm -rf "$dir"; exit 1; }
    fi
    echo "$dir"
    ;;
stop)
    dir="${2:?folder}"
    [ -d "$dir" ] || exit 0
    if server_runs "$dir"; then
        as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 ||
            as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
kill)
    dir="${2:?folder}"
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
    ;;
restart)
    dir="${2:?folder}"
    server_runs "$dir" || start_server "$dir"
    ;;
*)
    echo "usage: $0 start [--tls] | stop DIR | kill DIR | restart DIR" >&2
    exit 2
    ;;
esac
