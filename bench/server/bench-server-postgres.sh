#!/usr/bin/env bash
# bench-server.sh with the metadata on PostgreSQL: a cluster of its own on loopback, run as
# nobody when started as root (PostgreSQL refuses root), with the settings a production
# server keeps (fsync and synchronous commits on).
# Usage: bench-server-postgres.sh [path/to/quonk-server] [seconds per run]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)
cluster=$(mktemp -d)
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$cluster"
    as_owner=(runuser -u nobody --)
fi
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cleanup() {
    "${as_owner[@]}" "$bin/pg_ctl" -D "$cluster/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$cluster"
}
trap cleanup EXIT
"${as_owner[@]}" "$bin/initdb" -D "$cluster/data" -U quonk --auth=trust -E UTF8 --locale=C >/dev/null
"${as_owner[@]}" "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w start \
    -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$cluster" >/dev/null
"$bin/psql" -X -q "postgresql://quonk@127.0.0.1:$port/postgres" -c 'CREATE DATABASE bench'
BENCH_DATABASE="postgresql://quonk@127.0.0.1:$port/bench" \
    BENCH_DATABASE_PID=$(head -n1 "$cluster/data/postmaster.pid") "$here/bench-server.sh" "$@"
