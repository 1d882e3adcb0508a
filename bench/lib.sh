# Shared set-up of the benchmarks that run QorkivDB beside a throw-away PostgreSQL 15 cluster:
# the binaries, a work directory removed on exit, the account that owns the cluster and free
# ports. Sourced after the caller sets ROOT; the caller starts the servers itself.
SERVER_BIN=${SERVER_BIN:-$ROOT/build/release/server/qorkivdb-server}
export VELTRA_NO_UPDATE_CHECK=1  # a benchmark never asks the network for updates
PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
[[ -x $SERVER_BIN ]] || { echo "no $SERVER_BIN: run 'make release' first" >&2; exit 1; }
[[ -x $PG_BIN/initdb ]] || { echo "PostgreSQL 15 not found in $PG_BIN" >&2; exit 1; }

WORK=$(mktemp -d)
chmod 755 "$WORK"
QPID=
# initdb and postgres refuse to run as root: the cluster belongs to an unprivileged account.
PG_USER=${PG_USER:-postgres}
as_pg() {
    if [[ $(id -u) -eq 0 ]]; then runuser -u "$PG_USER" -- "$@"; else "$@"; fi
}
# QPID and MODE_PID name the QorkivDB servers a script has running.
cleanup() {
    [[ -n $QPID ]] && kill -KILL "$QPID" 2>/dev/null || true
    [[ -n ${MODE_PID:-} ]] && kill -KILL "$MODE_PID" 2>/dev/null || true
    [[ -f $WORK/pg/postmaster.pid ]] && as_pg "$PG_BIN/pg_ctl" -D "$WORK/pg" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
    python3 "$ROOT/scripts/free_port.py" 127.0.0.1
}
